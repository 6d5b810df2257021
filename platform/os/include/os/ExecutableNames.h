// File names of the product's executables and libraries on this operating system:
// "Nucleon" names the executable file "Nucleon" here, the library "Module_X" the file
// "Module_X.so". Pure functions, callable from any thread.
#pragma once

#include <string>

namespace Zelmora {
namespace Os {

// Suffix of an executable file ("" here).
const char* executableSuffix();
// Suffix of a shared library file, with its dot (".so" here).
const char* librarySuffix();

// baseName + executableSuffix().
std::string executableFileName(const std::string& baseName);
// baseName + librarySuffix().
std::string libraryFileName(const std::string& baseName);

}  // namespace Os
}  // namespace Zelmora
