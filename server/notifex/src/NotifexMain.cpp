#include "NotifexMain.h"

#include "DataDirectory.h"
#include "KvoPallet.h"
#include "Language.h"
#include "Plinth/File.h"
#include "Plinth/OEMInfo.h"
#include "Plinth/PlinthSystem.h"
#include "ServiceHandler.h"
#include "os/Elevation.h"
#include "os/ServiceManager.h"

#include <QApplication>
#include <QCoreApplication>

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

using namespace Public::Plinth;
using namespace Zelmora::Os;

namespace {

const char* const LegacyServiceName = "Zelmora Kvo Server";

// The service registry is the administrator's: without its rights the program runs
// again elevated and this process ends with the elevated run; false, and the exit code,
// when this process is not to go on.
bool haveAdministratorRights(int argc, char** argv, int& exitCode) {
	std::shared_ptr<ServiceManager> manager;
	ErrorInfo opened = ServiceManager::open(ServiceAccess::All, manager);
	if (!opened || serviceFault(opened) != ServiceFault::AccessDenied) return true;
	exitCode = 1;
	if (::geteuid() == 0) {
		std::cerr << "Notifex: " << opened.errorMessage() << "\n";
		return false;
	}
	std::vector<std::string> arguments(argv + 1, argv + argc);
	std::string program = File::getExcutableFileFullPath() + "/" + File::getExcutableFileName();
	ElevatedRun run = runElevated(program, arguments);
	if (run.outcome == ElevatedRun::Ran) {
		std::cerr << "Notifex: " << run.describe(program) << "\n";
		exitCode = run.exitCode;
		return false;
	}
	std::cerr << "Notifex: " << run.describe(program) << " (" << opened.errorMessage() << ")";
	if (run.outcome == ElevatedRun::NoPkexec) std::cerr << ": run Notifex as root";
	std::cerr << ".\n";
	return false;
}

// An older release registered the server under a fixed name; it must not run beside ours.
void removeLegacyService() {
	std::shared_ptr<ServiceManager> manager;
	if (ServiceManager::open(ServiceAccess::All, manager)) return;
	std::shared_ptr<Service> service;
	if (manager->openService(LegacyServiceName, ServiceAccess::All, service)) return;
	ServiceStatus status;
	service->control(ServiceControl_Stop, status);
	service->deleteService();
}

}  // namespace

int notifexMain(int argc, char** argv, const std::shared_ptr<PalletDesktop>& desktop) {
	// Elevated for another account: the machine's own folders, not the ones it chose.
	forgetCallerChosenSettings();
	bool startService = false;
	bool uninstall = false;
	// Every argument, the program's own path included, counts as it is (case-sensitive).
	for (int i = 0; i < argc; ++i) {
		std::string argument = argv[i];
		if (argument == "/runservice") startService = true;
		if (argument == "/uninstall") uninstall = true;
	}
	int exitCode = 0;
	if (!haveAdministratorRights(argc, argv, exitCode)) return exitCode;

	if (uninstall) {
		// Only for the local socket to the running tray: this path needs no display.
		QCoreApplication application(argc, argv);
		if (KvoPallet::hasSecondProcess(File::getExcutableFileName()))
			Pallet::postMessage(KvoPallet::trayName(), PalletMessage_User, PalletNotification_Exit);
		ServiceHandler::uninstall();
		return 0;
	}

	File::setCurrentDirectory(File::getExcutableFileFullPath());
	std::shared_ptr<Language> language = std::make_shared<Language>();
	std::string dataDirectory = Zelmora::Extegra::buildDataDirectory(OEMInfo::getOemInfo().productName + "\\Tray");
	PlinthSystem::startSaveLog("Notifex", dataDirectory, 6, "log");
	removeLegacyService();

	{
		QApplication application(argc, argv);
		std::shared_ptr<KvoPallet> pallet = std::make_shared<KvoPallet>(startService, language, desktop);
		pallet->run();
	}
	PlinthSystem::uninit();
	return 0;
}
