// The product's machine-wide runtime folder, where named locks and named mappings
// live: $ZL_RUNTIME_DIR, default /run/zelmora, created with parents when missing
// (mode 01777 when root creates it, so every account of the product can use it; 0755 otherwise).
#pragma once

#include <string>

namespace Public {
namespace Plinth {

// The folder's path (also when it could not be created; opening files in it then fails).
std::string runtimeFolder();

// A file name for an object name, safe inside one folder: letters, digits, '-', '_' and
// '.' (not leading) are kept, every other byte becomes %XX; reversible up to 200
// characters, longer names end in a hash. Never empty, never contains '/'.
std::string runtimeFileName(const std::string& name);

}  // namespace Plinth
}  // namespace Public
