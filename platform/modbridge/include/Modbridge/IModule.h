// What a server module is to its host: an object with four steps, made by the C
// function "createModule" that each module library ("Module_*.so") exports. The host
// owns the object and deletes it through its virtual destructor before unloading.
#pragma once

#include <string>

#include "Plinth/ErrorInfo.h"
#include "Plinth/Version.h"

namespace Zelmora {
namespace Module {

// The values the host hands every module, in this order.
struct ModuleParam {
	std::string firstPath;
	std::string secondPath;
	std::string logPath;
	Public::Plinth::Version version;
	std::string buildTime;
};

// Steps are called by Module_Manager on the host's thread, one at a time.
class IModule {
public:
	virtual ~IModule() {}
	virtual Public::Plinth::ErrorInfo init(const ModuleParam& param) = 0;
	virtual Public::Plinth::ErrorInfo start() = 0;
	virtual Public::Plinth::ErrorInfo stop() = 0;
	virtual Public::Plinth::ErrorInfo uninit() = 0;
};

// The export of a module library: a new module, or null.
typedef IModule* (*CreateModuleFunction)();
const char* const createModuleExport = "createModule";

}  // namespace Module
}  // namespace Zelmora
