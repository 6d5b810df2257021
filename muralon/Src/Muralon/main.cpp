// Muralon's entry: the first argument chooses the role.
#include <memory>

#include "Muralon/MainUi.h"
#include "Muralon/MuralonHost.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/ServiceController.h"
#include "Muralon/SystemTray.h"
#include "Plinth/Process.h"
#include "Plinth/StringEx.h"
#include "os/Elevation.h"

int main(int argc, char** argv) {
	using namespace Zelmora::Muralon;
	// Elevated for another account: the machine's own folders, not the ones it chose.
	Zelmora::Os::forgetCallerChosenSettings();
	std::string path = executablePath();
	setProcessServiceController(
		std::make_shared<ServiceController>(clientServiceName(), Public::Plinth::StringEx::string2wstring(path)));
	// Without the rights the service registry asks for, the program starts again elevated.
	if (needsElevation(processServiceController()->open())) {
		relaunchElevated(executablePath(), argc, argv);
		return -1;
	}

	switch (selectRole(argc, argv)) {
	case Role::Uninstall:
		return uninstallService();
	case Role::Host:
		return main_host();
	case Role::Ui:
		return main_ui(argc, argv);
	case Role::Install:
		return installService();
	case Role::RunService:
		return main_tray(true);
	case Role::Default:
		break;
	}
	if (!Public::Plinth::Process::isService()) return main_tray(false);
	// The service process holds no registry handles of its own.
	setProcessServiceController(nullptr);
	return runServiceDispatcher();
}
