// Nucleon: hosts the central server's modules. One per machine; refuses to run while
// another live process owns the server's TCP port (leaving "portOccupied" beside it).
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Base/Function.h"
#include "Base/Log.h"
#include "DataDirectory.h"
#include "Modbridge/Module_Manager.h"
#include "ModuleLoader.h"
#include "Plinth/ConsoleCommand.h"
#include "Plinth/CoreDump.h"
#include "Plinth/File.h"
#include "Plinth/Host.h"
#include "Plinth/Mutex.h"
#include "Plinth/OEMInfo.h"
#include "Plinth/PlinthSystem.h"
#include "Plinth/Process.h"
#include "Plinth/SharedBuffer.h"
#include "Plinth/Version.h"

namespace {

using namespace Public::Plinth;
using Zelmora::Module::Module_Manager;
using Zelmora::Nucleon::ModuleLoader;

const char logSource[] = "Src\\main";
const char buildTime[] = "2022-01-19 22:14:47";

// Start-up holds it while it fills the globals, so a close event then waits for it.
std::mutex globalsMutex;
std::shared_ptr<Module_Manager> moduleManager;
std::shared_ptr<ModuleLoader> moduleLoader;
// Made before any crash can happen: the dump callback runs in the signal handler,
// where nothing may allocate (the crash may have come inside the allocator).
CoreDump::FlagFile crashFlag;

std::string besideExecutable(const std::string& name) { return File::getExcutableFileFullPath() + "/" + name; }

Version serverVersion() { return Version(1, 5, 0, 0, ""); }

void shutdownModulesLocked() {
	if (moduleManager) {
		moduleManager->stop();
		moduleManager->uninit();
	}
	if (moduleLoader) moduleLoader->unload();
	moduleManager.reset();
	moduleLoader.reset();
}

void shutdownModules(void* param, PlinthSystem::CloseEvent event) {
	(void)param;
	(void)event;
	std::lock_guard<std::mutex> lock(globalsMutex);
	shutdownModulesLocked();
}

void writeCrashFlag() { crashFlag.create(); }

// Ends the process with 0 when another live process owns the server's port, or a
// process this one may not inspect (another account's) listens there.
void checkPortOccupied() {
	uint16_t port = OEMInfo::getOemInfo().serverPort;
	std::set<Host::PortOwnInfo> owners = Host::getPortOwnInfo(port, Host::PortType_TCP);
	std::string flag = besideExecutable("portOccupied");
	for (const Host::PortOwnInfo& owner : owners) {
		bool unidentifiedListener = owner.pid == 0;
		if (owner.pid == Process::getProcessId()) continue;
		if (!unidentifiedListener && !Process::existByPid(owner.pid)) continue;
		File::save(flag, SharedBuffer());
		std::exit(0);
	}
	File::remove(flag);
}

void initCoreDump(const std::string& dataDirectory) {
	std::string dumpName = "Server_" + serverVersion().toString() + "_" + "x86";
	crashFlag = CoreDump::FlagFile(besideExecutable("crush.flag"));
	CoreDump::registerDumpCallback(CoreDump::DumpCallback(&writeCrashFlag));
	CoreDump::audoCoreDump(dataDirectory + "crash", dumpName);
}

}  // namespace

int main() {
	NamedMutex single("Nucleon");
	if (!single.tryEnter()) return -1;

	checkPortOccupied();

	std::string dataDirectory = Zelmora::Extegra::buildDataDirectory(OEMInfo::getOemInfo().productName + "\\Server");
	PlinthSystem::init(PlinthSystem::CloseEventCallback(&shutdownModules), nullptr);
	initCoreDump(dataDirectory);
	PlinthSystem::startSaveLog("Nucleon", dataDirectory, 6, "log");

	{
		std::unique_lock<std::mutex> lock(globalsMutex);
		moduleManager = std::make_shared<Module_Manager>();
		moduleLoader = std::make_shared<ModuleLoader>();

		moduleManager->configure()->param().firstPath = dataDirectory;
		moduleManager->configure()->param().secondPath = dataDirectory;
		moduleManager->configure()->param().logPath = PlinthSystem::getlogPath();
		moduleManager->configure()->param().version.Major = 1;
		moduleManager->configure()->param().version.Minor = 5;
		moduleManager->configure()->param().version.OEM = 0;
		moduleManager->configure()->param().version.Build = 0;
		moduleManager->configure()->param().version.Revision = "";
		moduleManager->configure()->param().buildTime = buildTime;

		logPrint(LOG_Level_INFO, logSource, "main", 139, "start server version %s",
				 moduleManager->configure()->param().version.toString());

		moduleLoader->load(moduleManager);

		if (moduleManager->init() || moduleManager->start()) {
			shutdownModulesLocked();
			return -1;
		}
	}

	ConsoleCommand::runCmd("Nucleon");
	return 0;
}
