// Stands in for the server's service in the tray's tests: reports Running and stops on
// the stop control. NOTIFEX_FAKE_SENTREL=fail reports Stopped at once, as a service
// whose start fails; =ignorestop keeps running through a stop; =paused reports Paused.
// NOTIFEX_FAKE_SENTREL_LOG names a file that gets "main" and
// "control N" lines.
#include "os/ServiceManager.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Zelmora::Os;

namespace {

Zelmora::Os::ServiceStatusHandle statusHandle;

void record(const std::string& line) {
	const char* path = std::getenv("NOTIFEX_FAKE_SENTREL_LOG");
	if (path == nullptr || *path == '\0') return;
	std::ofstream log(path, std::ios::app);
	log << line << "\n";
}

void report(ServiceState state, int serviceExitCode = 0) {
	ServiceStatus status;
	status.state = state;
	status.controlsAccepted = state == ServiceState::Stopped ? 0 : ServiceAccept_Stop | ServiceAccept_Shutdown;
	status.serviceExitCode = serviceExitCode;
	ServiceDispatcher::setServiceStatus(statusHandle, status);
}

std::string mode() {
	const char* value = std::getenv("NOTIFEX_FAKE_SENTREL");
	return value != nullptr ? value : "";
}

void onControl(uint32_t control) {
	record("control " + std::to_string(control));
	if (mode() == "ignorestop" || mode() == "paused") return;
	if (control == ServiceControl_Stop || control == ServiceControl_Shutdown) report(ServiceState::Stopped);
}

void serviceMain(const std::vector<std::string>&) {
	record("main");
	statusHandle = ServiceDispatcher::registerControlHandler("Sentrel", ServiceDispatcher::ControlHandler(&onControl));
	if (!statusHandle) return;
	if (mode() == "fail") report(ServiceState::Stopped, 1);
	else if (mode() == "paused") report(ServiceState::Paused);
	else report(ServiceState::Running);
}

}  // namespace

int main() {
	// A test that failed half-way leaves no service behind for long.
	::alarm(60);
	ServiceDispatcher::run("Sentrel", ServiceDispatcher::ServiceMain(&serviceMain));
	return 0;
}
