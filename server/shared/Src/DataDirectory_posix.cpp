/*
 * Chooses the program-data folder from the environment and the effective user id; the first source
 * that applies wins. Values taken from the environment lose their trailing slashes, so callers can
 * append their own separator.
 */
#include "DataDirectory.h"

#include <cstdlib>

#include <unistd.h>

namespace Zelmora {
namespace Extegra {

namespace {

std::string environment(const char* name) {
	const char* value = std::getenv(name);
	// An unset variable and one set to nothing look the same to callers.
	return value != nullptr ? std::string(value) : std::string();
}

// "/data//" becomes "/data", while "//" stops at "/" because the last character is kept.
std::string withoutTrailingSeparators(std::string path) {
	while (path.size() > 1 && path.back() == '/') path.pop_back();
	return path;
}

}  // namespace

std::string programDataFolder() {
	std::string configured = environment("PROGRAMDATA");
	if (!configured.empty()) return withoutTrailingSeparators(configured);
	if (::geteuid() == 0) return "/var/lib";
	std::string data = environment("XDG_DATA_HOME");
	// XDG base directories must be absolute; a relative value is ignored.
	if (!data.empty() && data[0] == '/') return withoutTrailingSeparators(data);
	std::string home = environment("HOME");
	if (!home.empty()) return withoutTrailingSeparators(home) + "/.local/share";
	return std::string();
}

}  // namespace Extegra
}  // namespace Zelmora
