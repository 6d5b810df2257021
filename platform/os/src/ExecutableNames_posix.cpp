/*
 * Forms file names the Linux way: programs keep their base name and "core" becomes the library
 * "core.so", without a "lib" prefix.
 */
#include "os/ExecutableNames.h"

namespace Zelmora {
namespace Os {

const char* executableSuffix() { return ""; }

const char* librarySuffix() { return ".so"; }

std::string executableFileName(const std::string& baseName) { return baseName + executableSuffix(); }

std::string libraryFileName(const std::string& baseName) { return baseName + librarySuffix(); }

}  // namespace Os
}  // namespace Zelmora
