// Loads integration plug-ins: directory/name/name.so, whose C export
// "createThirdPartyFactory" makes the plug-in's factory. Called on one thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Plinth/DynamicLib.h"
#include "Plinth/ErrorInfo.h"
#include "ThirdParty_Abstract/ThirdPartyFactory.h"

namespace Zelmora {
namespace Extegra {

class ThirdPartyLoader {
public:
	typedef std::map<std::string, std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyFactory>> FactoryMap;
	// The creator returned no factory (the PluginLoader codes cover the rest).
	static constexpr int Error_NoFactory = -2105;

	ThirdPartyLoader() {}
	ThirdPartyLoader(const ThirdPartyLoader&) = delete;
	ThirdPartyLoader& operator=(const ThirdPartyLoader&) = delete;

	// Loads one plug-in and keeps its factory. Fails (and keeps nothing) for a name
	// that could leave its folder, a missing or unloadable library, a missing export
	// or a creator that returns null; each failure is logged.
	Public::Plinth::ErrorInfo load(const std::string& directory, const std::string& name);
	// The factories by plug-in name; a later plug-in of the same name wins.
	FactoryMap getFactories() const;
	bool empty() const { return entries_.empty(); }

private:
	struct Entry {
		std::string name;
		std::shared_ptr<Public::Plinth::DynamicLib> library;
		std::shared_ptr<Kvo::ThirdParty_Abstract::ThirdPartyFactory> factory;
	};
	std::vector<Entry> entries_;
};

}  // namespace Extegra
}  // namespace Zelmora
