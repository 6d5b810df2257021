// The module manager: holds the server's modules in the order they were added, keeps
// their parameters, and takes them through init, start, stop and uninit. A failing
// step undoes what it did and names the module. Callable from any thread, one call at a time.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Modbridge/IModule.h"
#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Module {

// The parameter record the manager hands each module at init.
class Configure {
public:
	ModuleParam& param() { return param_; }

private:
	ModuleParam param_;
};

class Module_Manager {
public:
	Module_Manager();
	// Stops and uninitialises modules that are still running.
	virtual ~Module_Manager();
	Module_Manager(const Module_Manager&) = delete;
	Module_Manager& operator=(const Module_Manager&) = delete;

	// The same record on every call; write the parameters before init.
	std::shared_ptr<Configure> configure();
	// Before init only; a null module or a name added already is refused.
	Public::Plinth::ErrorInfo addModule(const std::string& name, const std::shared_ptr<IModule>& module);
	// init of every module in order; on a failure the ones done are uninitialised again.
	Public::Plinth::ErrorInfo init();
	// start of every module in order; on a failure the ones started are stopped again.
	Public::Plinth::ErrorInfo start();
	// stop of every started module, last first; all are stopped, the first error is returned.
	Public::Plinth::ErrorInfo stop();
	// stop when needed, then uninit last first; afterwards the manager holds no module.
	Public::Plinth::ErrorInfo uninit();

	std::vector<std::string> moduleNames() const;

private:
	enum class Stage { Added, Initialised, Started };
	struct Entry {
		std::string name;
		std::shared_ptr<IModule> module;
	};

	Public::Plinth::ErrorInfo stopLocked();
	Public::Plinth::ErrorInfo uninitLocked();

	mutable std::mutex mutex_;
	Stage stage_ = Stage::Added;
	std::vector<Entry> modules_;
	std::shared_ptr<Configure> configure_;
};

}  // namespace Module
}  // namespace Zelmora
