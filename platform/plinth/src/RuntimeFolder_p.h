// Folder creation shared by the runtime folder, the saved log and the crash reports.
#pragma once

#include <string>

namespace Public {
namespace Plinth {

// Creates path and its missing parents. shared: the folder itself gets the runtime
// folder's mode (01777 as root, 0755 otherwise) and new parents 0755 whatever the umask.
// True when path is a folder afterwards.
bool makeFolderTree(const std::string& path, bool shared);

}  // namespace Plinth
}  // namespace Public
