/*
 * Fills modules_ by scanning a folder, loading the libraries that isModuleLibrary accepts through
 * PluginLoader and calling their creator functions. Each entry keeps a module together with the
 * library that holds its code, and the manager is handed the same shared module. unload empties
 * the list, releasing each module before its library.
 */
#include "ModuleLoader.h"

#include "Base/Dirent.h"
#include "Plinth/Directory.h"
#include "Plinth/File.h"
#include "Plinth/StringEx.h"
#include "PluginLoader.h"
#include "os/ExecutableNames.h"

namespace Zelmora {
namespace Nucleon {

using Public::Plinth::StringEx;

bool ModuleLoader::isModuleLibrary(const std::string& fileName, const std::string& extension) {
	// File names are case-sensitive here and the loader appends the suffix as it is,
	// so the suffix itself must match exactly.
	std::string suffix = Zelmora::Os::librarySuffix();
	// Entry extensions carry no dot, so ".so" is compared as "so". The empty check comes first
	// because substr(1) throws on an empty string.
	if (suffix.empty() || extension != suffix.substr(1)) return false;
	if (StringEx::strncasecmp(fileName, "Module_", 7) != 0) return false;
	return StringEx::indexOfByCase(fileName, "_debug") == static_cast<unsigned>(-1);
}

void ModuleLoader::load(std::shared_ptr<Zelmora::Module::Module_Manager> manager) {
	if (!manager) return;
	Public::Plinth::Directory folder(Public::Plinth::File::getExcutableFileFullPath());
	Public::Plinth::Dirent entry;
	while (folder.read(entry)) {
		if (!isModuleLibrary(entry.name, entry.extension)) continue;
		// Removes the extension and its dot, since PluginLoader appends the suffix again:
		// "dir/Module_A.so" is passed as "dir/Module_A".
		std::string withoutSuffix = entry.path.substr(0, entry.path.size() - entry.extension.size() - 1);
		std::shared_ptr<Public::Plinth::DynamicLib> library;
		void* creator = nullptr;
		if (Zelmora::Extegra::PluginLoader::load(withoutSuffix, Zelmora::Module::createModuleExport, library, creator)) continue;
		Zelmora::Module::IModule* created = reinterpret_cast<Zelmora::Module::CreateModuleFunction>(creator)();
		if (created == nullptr) continue;
		LoadedModule loaded;
		loaded.library = library;
		loaded.module.reset(created);
		manager->addModule(entry.name, loaded.module);
		modules_.push_back(loaded);
	}
}

void ModuleLoader::unload() {
	std::vector<LoadedModule> detached;
	// After the swap modules_ is already empty while the modules are being destroyed.
	detached.swap(modules_);
	for (LoadedModule& loaded : detached) {
		loaded.module.reset();
		loaded.library.reset();
	}
}

}  // namespace Nucleon
}  // namespace Zelmora
