// The product's runtime folders, where named locks and named mappings live.
// The machine's folder, $ZL_RUNTIME_DIR (default /run/zelmora), holds what root makes:
// root creates it with parents when missing, mode 0755, so no other account can place
// a file there. A process of another account makes its objects in a folder of its own:
// "zelmora" inside $XDG_RUNTIME_DIR when that is the account's own folder (else it falls
// back to the machine's folder, where it can only reach what root made).
// A file in one of these folders is taken for the product's only when it passes
// isRuntimeFileOf: owned by the folder's owner, a plain file, no link.
#pragma once

#include <string>
#include <vector>

namespace Public {
namespace Plinth {

// Where this process makes its objects (also when it could not be created; opening
// files in it then fails).
std::string runtimeFolder();

// The machine's folder, where root's objects are.
std::string machineRuntimeFolder();

// The folders to look in for an object that another of the product's accounts may have
// made, runtimeFolder() first: an account other than root also looks in the machine's
// folder; root also looks in the own folder of the account whose $XDG_RUNTIME_DIR it
// was given (the graphical session's user).
std::vector<std::string> runtimeLookupFolders();

// True when the file open as fd inside folder can be taken for the product's: a regular
// file with a single link, owned by the owner of folder, which is a real folder (no link)
// that only its owner may write to, or sticky.
bool isRuntimeFileOf(int fd, const std::string& folder);

// A file name for an object name, safe inside one folder: letters, digits, '-', '_' and
// '.' (not leading) are kept, every other byte becomes %XX; reversible up to 200
// characters, longer names end in a hash. Never empty, never contains '/'.
std::string runtimeFileName(const std::string& name);

}  // namespace Plinth
}  // namespace Public
