/*
 * Checks a plug-in's name, opens its library, calls the exported creator and stores the resulting
 * factory next to the library it came from. getFactories builds a fresh map from these entries.
 */
#include "ThirdPartyLoader.h"

#include "Base/Log.h"
#include "PluginLoader.h"

namespace Zelmora {
namespace Extegra {

using Kvo::ThirdParty_Abstract::CreateThirdPartyFactory;
using Kvo::ThirdParty_Abstract::ThirdPartyFactory;
using Public::Plinth::ErrorInfo;
using Public::Plinth::LOG_Level_ERROR;
using Public::Plinth::logPrint;

ErrorInfo ThirdPartyLoader::load(const std::string& directory, const std::string& name) {
	if (!PluginLoader::isSafeName(name)) {
		ErrorInfo error(PluginError_BadName, "plug-in name refused: it must be a plain folder name");
		logPrint(LOG_Level_ERROR, __FILE__, "ThirdPartyLoader::load", __LINE__, "%s", error.errorMessage());
		return error;
	}
	std::shared_ptr<Public::Plinth::DynamicLib> library;
	void* address = nullptr;
	// With directory "/opt/x" and name "abc" the path is "/opt/x/abc/abc", without a suffix.
	ErrorInfo result = PluginLoader::load(directory + "/" + name + "/" + name, Kvo::ThirdParty_Abstract::createThirdPartyFactoryName,
										  library, address);
	if (result) return result;
	CreateThirdPartyFactory creator = reinterpret_cast<CreateThirdPartyFactory>(address);
	std::shared_ptr<ThirdPartyFactory> factory(creator());
	if (!factory) {
		ErrorInfo error(Error_NoFactory, "plug-in " + name + " made no factory");
		logPrint(LOG_Level_ERROR, __FILE__, "ThirdPartyLoader::load", __LINE__, "%s", error.errorMessage());
		return error;
	}
	// Members are destroyed in reverse order, so an entry lets go of its factory before the
	// library that holds the factory's code.
	entries_.push_back(Entry{name, library, factory});
	return ErrorInfo();
}

ThirdPartyLoader::FactoryMap ThirdPartyLoader::getFactories() const {
	FactoryMap factories;
	// Entries come in load order, so a later one overwrites its namesake in the map; the earlier
	// entry stays in entries_.
	for (const Entry& entry : entries_) factories[entry.name] = entry.factory;
	return factories;
}

}  // namespace Extegra
}  // namespace Zelmora
