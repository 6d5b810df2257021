// Folder creation shared by the runtime folder, the saved log and the crash reports,
// and the account checks behind the runtime folders.
#pragma once

#include <string>

namespace Public {
namespace Plinth {

// Creates path and its missing parents. shared: the folder itself gets the runtime
// folder's mode (0755 as root, 0700 otherwise) and new parents 0755 whatever the umask.
// True when path is a folder afterwards.
bool makeFolderTree(const std::string& path, bool shared);

// True for root.
bool isRootAccount();
// An account other than root: "zelmora" in its own $XDG_RUNTIME_DIR; else empty.
std::string ownAccountFolder();
// Root: "zelmora" in the $XDG_RUNTIME_DIR it was given when another account owns that;
// else empty.
std::string sessionAccountFolder();

}  // namespace Plinth
}  // namespace Public
