// Finds the module libraries beside the executable, creates their modules and hands
// them to the module manager. Owns libraries and modules until unload; used by the
// main thread and then by the close callback, never by both at once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Modbridge/IModule.h"
#include "Modbridge/Module_Manager.h"
#include "Plinth/DynamicLib.h"

namespace Zelmora {
namespace Nucleon {

class ModuleLoader {
public:
	// A module library: the library suffix, a name beginning with "Module_" and without
	// "_debug" (both ignoring case).
	static bool isModuleLibrary(const std::string& fileName, const std::string& extension);

	// Scans the executable's folder in directory order. A library that does not load,
	// lacks "createModule" or creates null is skipped.
	void load(std::shared_ptr<Zelmora::Module::Module_Manager> manager);
	// Releases each module, then its library, in load order.
	void unload();
	size_t size() const { return modules_.size(); }

private:
	struct LoadedModule {
		std::shared_ptr<Public::Plinth::DynamicLib> library;
		std::shared_ptr<Zelmora::Module::IModule> module;
		~LoadedModule() {
			module.reset();
			library.reset();
		}
	};
	std::vector<LoadedModule> modules_;
};

}  // namespace Nucleon
}  // namespace Zelmora
