#include "PluginLoader.h"

#include "Base/Log.h"
#include "Plinth/File.h"

namespace Zelmora {
namespace Extegra {

using Public::Plinth::DynamicLib;
using Public::Plinth::ErrorInfo;
using Public::Plinth::LOG_Level_ERROR;
using Public::Plinth::logPrint;

bool PluginLoader::isSafeName(const std::string& name) {
	if (name.empty() || name.size() > 255 || name == ".") return false;
	if (name.find("..") != std::string::npos) return false;
	for (unsigned char c : name) {
		if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
	}
	return true;
}

ErrorInfo PluginLoader::load(const std::string& pathWithoutSuffix, const std::string& creatorName,
							 std::shared_ptr<DynamicLib>& library, void*& creator) {
	library.reset();
	creator = nullptr;
	const std::string path = pathWithoutSuffix + librarySuffix();
	if (!Public::Plinth::File::access(path, 0)) {
		ErrorInfo error(PluginError_NotFound, "plug-in library " + path + " does not exist");
		logPrint(LOG_Level_ERROR, __FILE__, "PluginLoader::load", __LINE__, "%s", error.errorMessage());
		return error;
	}
	// Plug-in objects may be released after their last holder (queued jobs, late
	// completions); unloading the code under them would crash, so it stays loaded.
	std::shared_ptr<DynamicLib> loaded = std::make_shared<DynamicLib>(false);
	if (!loaded->load(path)) {
		// DynamicLib has logged the system loader's reason with the path.
		return ErrorInfo(PluginError_LoadFailed, "plug-in library " + path + " cannot be loaded");
	}
	void* address = loaded->getProcAddr(creatorName);
	if (address == nullptr) {
		ErrorInfo error(PluginError_NoExport, "plug-in library " + path + " has no export " + creatorName);
		logPrint(LOG_Level_ERROR, __FILE__, "PluginLoader::load", __LINE__, "%s", error.errorMessage());
		return error;
	}
	library = loaded;
	creator = address;
	return ErrorInfo();
}

}  // namespace Extegra
}  // namespace Zelmora
