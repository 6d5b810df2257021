/*
 * Joins the program-data root and the caller's folder into one path and creates that directory if
 * it is absent. An empty root skips both steps, so nothing is created relative to the working
 * directory.
 */
#include "DataDirectory.h"

#include "Plinth/File.h"

namespace Zelmora {
namespace Extegra {

std::string buildDataDirectory(const std::string& folder) {
	std::string root = programDataFolder();
	std::string result;
	if (!root.empty()) {
		std::string relative = folder;
		for (char& c : relative) {
			if (c == '\\') c = '/';
		}
		result = root + "/" + relative + "/";
	}
	if (!result.empty() && !Public::Plinth::File::access(result, 0)) Public::Plinth::File::makeDirectory(result);
	return result;
}

}  // namespace Extegra
}  // namespace Zelmora
