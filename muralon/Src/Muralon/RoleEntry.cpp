/*
 * Maps the first program argument to a role and carries out the one-shot steps around it: instance
 * test, elevated restart, service install and removal. The service steps work on one process-wide
 * controller, which has to be set beforehand; without it installService does nothing and
 * uninstallService returns -1. Results of type ErrorInfo test true on failure.
 */
#include "Muralon/RoleEntry.h"

#include <cstring>
#include <map>
#include <mutex>

#include "Base/Log.h"
#include "Muralon/ServiceMain.h"
#include "Muralon/SystemTray.h"
#include "Plinth/File.h"
#include "Plinth/Host.h"
#include "Plinth/Mutex.h"
#include "Plinth/OEMInfo.h"
#include "os/ServiceManager.h"

namespace Zelmora {
namespace Muralon {

using Public::Plinth::ErrorInfo;

namespace {

// Guards controller. The getter returns a shared_ptr copy, so a controller in use outlives its
// replacement by another thread.
std::mutex controllerMutex;
std::shared_ptr<ServiceController> controller;

}  // namespace

Role selectRole(int argc, char** argv) {
	// A missing or null argument becomes the empty word, which matches no table entry and ends in
	// Role::Default, as "/Host" does through its capital letter.
	const char* word = argc >= 2 && argv[1] != nullptr ? argv[1] : "";
	static const struct {
		const char* word;
		Role role;
	} table[] = {
		{"/uninstall", Role::Uninstall}, {"/host", Role::Host},			  {"/ui", Role::Ui},
		{"/install", Role::Install},	 {"/runservice", Role::RunService},
	};
	for (const auto& entry : table) {
		if (std::strcmp(word, entry.word) == 0) return entry.role;
	}
	return Role::Default;
}

std::string executablePath() {
	return Public::Plinth::File::getExcutableFileFullPath() + "/" + Public::Plinth::File::getExcutableFileName();
}

std::string clientServiceName() { return Public::Plinth::OEMInfo::getOemInfo().productName + " Muralon"; }

std::shared_ptr<ServiceController> processServiceController() {
	std::lock_guard<std::mutex> lock(controllerMutex);
	return controller;
}

void setProcessServiceController(const std::shared_ptr<ServiceController>& newController) {
	std::lock_guard<std::mutex> lock(controllerMutex);
	controller = newController;
}

bool needsElevation(const ErrorInfo& openResult) {
	// Success is ruled out first, so only a real failure is classified.
	return openResult && Os::serviceFault(openResult) == Os::ServiceFault::AccessDenied;
}

std::string instanceMutexName(const std::string& roleWord) {
	return Public::Plinth::Host::getMachineID() + "_muralon_" + roleWord;
}

bool isInstanceRunning(const std::string& roleWord) {
	// Held until the process ends, so the name stays taken for that long.
	static std::mutex heldMutex;
	// Keyed by the full mutex name, so one process can hold several roles at once.
	static std::map<std::string, std::unique_ptr<Public::Plinth::NamedMutex>> held;
	std::string name = instanceMutexName(roleWord);
	std::unique_ptr<Public::Plinth::NamedMutex> mutex(new Public::Plinth::NamedMutex(name));
	ErrorInfo failure;
	Public::Plinth::NamedMutex::Attempt attempt = mutex->tryTake(&failure);
	if (attempt == Public::Plinth::NamedMutex::Attempt::TakenByAnother) return true;
	if (attempt == Public::Plinth::NamedMutex::Attempt::NotOpened) {
		// Nobody was seen holding the role: it counts as not running.
		Public::Plinth::logPrint(Public::Plinth::LOG_Level_ERROR, "Src\\Muralon\\main", __FUNCTION__, __LINE__,
								 "instance mutex %s could not be opened: %s", name, failure.errorMessage());
		return false;
	}
	std::lock_guard<std::mutex> lock(heldMutex);
	// Moving the mutex into the static map keeps it alive; left in the local pointer it would be
	// destroyed on return.
	held[name] = std::move(mutex);
	return false;
}

std::string elevationArgumentText(int argc, char** argv) {
	std::string text;
	for (int i = 1; i < argc; ++i) text += std::string("\"") + argv[i] + "\" ";
	return text;
}

// Passes the arguments as a list, so blanks and quotes inside one need no escaping. argv[0] is
// left out because exePath already names the program.
void relaunchElevated(const std::string& exePath, int argc, char** argv) {
	std::vector<std::string> arguments;
	for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
	runAsAdmin(exePath, arguments);
}

// The order matters: remove clears an old registration, create needs only the manager and replaces
// the service handle, and runService starts what create opened. A failing remove on a first
// install therefore does no harm.
int installService() {
	std::shared_ptr<ServiceController> service = processServiceController();
	if (!service) return 0;
	service->remove();
	service->create();
	service->runService();
	return 0;
}

int uninstallService() {
	// The tray is stopped even when there is no controller and the call ends in -1.
	stopRunningTray();
	std::shared_ptr<ServiceController> service = processServiceController();
	if (!service) return -1;
	return service->remove() ? -1 : 0;
}

int runServiceDispatcher() {
	ErrorInfo result = Os::ServiceDispatcher::run(clientServiceName(), Os::ServiceDispatcher::ServiceMain(&serviceMain));
	return result ? -1 : 0;
}

}  // namespace Muralon
}  // namespace Zelmora
