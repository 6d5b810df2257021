/*
 * Reads a dotted version text into its parts and compares two versions by their four numbers,
 * leaving the revision out.
 */
#include "KvoUpdate/IVersion.h"

#include <cstdlib>
#include <vector>

#include "Plinth/StringEx.h"

namespace Zelmora {
namespace KvoUpdate {

namespace {

// The whole part must be a number from 0 to 2147483647: "12" gives 12, while "12a" and "-3" give
// 0.
int number(const std::string& part) {
	if (part.empty()) return 0;
	char* end = nullptr;
	long value = std::strtol(part.c_str(), &end, 10);
	if (end == nullptr || *end != '\0' || value < 0 || value > 0x7fffffff) return 0;
	return static_cast<int>(value);
}

}  // namespace

IVersion::Version::Version(const std::string& text) {
	std::vector<std::string> parts = Public::Plinth::StringEx::split(text, ".");
	if (parts.size() > 0) Major = number(parts[0]);
	if (parts.size() > 1) Minor = number(parts[1]);
	if (parts.size() > 2) OEM = number(parts[2]);
	if (parts.size() > 3) Build = number(parts[3]);
	// Kept as text, so a revision such as "rc1" survives.
	if (parts.size() > 4) Revision = parts[4];
}

bool IVersion::Version::sameNumbers(const Public::Plinth::Version& other) const {
	return Major == other.Major && Minor == other.Minor && OEM == other.OEM && Build == other.Build;
}

}  // namespace KvoUpdate
}  // namespace Zelmora
