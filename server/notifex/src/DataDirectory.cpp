/*
 * Resolves a folder name against a data root chosen from the environment and the effective rights,
 * and creates the result when access finds nothing there. PROGRAMDATA comes first, for root too.
 */
#include "DataDirectory.h"

#include "Elevation.h"
#include "Plinth/File.h"

#include <cstdlib>

using namespace Public::Plinth;

namespace {

std::string environment(const char* name) {
	const char* value = std::getenv(name);
	return value != nullptr ? value : "";
}

std::string programDataFolder() {
	std::string folder = environment("PROGRAMDATA");
	if (!folder.empty()) return folder;
	if (Elevation::isElevated()) return "/var/lib";
	folder = environment("XDG_DATA_HOME");
	if (!folder.empty()) return folder;
	std::string home = environment("HOME");
	return home.empty() ? "/var/lib" : home + "/.local/share";
}

}  // namespace

std::string buildDataDirectory(const std::string& folder) {
	std::string relative = folder;
	for (char& c : relative) {
		if (c == '\\') c = '/';
	}
	std::string result = programDataFolder();
	while (result.size() > 1 && result.back() == '/') result.pop_back();
	// The root's closing slashes are gone by now: root "/data/" and folder "A\B" give
	// "/data/A/B/".
	result += "/" + relative;
	if (result.back() != '/') result += '/';
	if (!File::access(result, 0)) File::makeDirectory(result);
	return result;
}
