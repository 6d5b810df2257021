// Helper of the service registry tests. Modes:
//   service LOG ACCEPTED BEHAVIOUR  a service: runs the dispatcher and records what it sees in LOG;
//                                   BEHAVIOUR normal, no-handler (main returns unregistered) or exit-early
//   denied NAME                     as an account without rights on the registry: every full-rights
//                                   operation must be refused with access denied (exit 0), else 10+step
//   spoof-status PATH PID START     as another account, writes a status file claiming PID runs
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <grp.h>
#include <unistd.h>

#include "os/ServiceManager.h"

using namespace Zelmora::Os;

namespace {

// The service callbacks share these three values. main fills logPath and acceptedControls before
// the dispatcher runs, and serviceMain sets statusHandle before its first report.
std::string logPath;
ServiceStatusHandle statusHandle;
uint32_t acceptedControls = 0;

void record(const std::string& line) {
	// Opened and closed for every line, so a finished line is in the file even if the process is
	// killed right after. The tests poll this file while the service runs.
	std::ofstream log(logPath, std::ios::app);
	log << line << "\n";
}

void report(ServiceState state, int serviceExitCode = 0) {
	ServiceStatus status;
	status.state = state;
	// Each report builds a fresh status, so the accepted mask has to be repeated every time. A
	// stopped service offers no controls.
	status.controlsAccepted = state == ServiceState::Stopped ? 0 : acceptedControls;
	status.serviceExitCode = serviceExitCode;
	ServiceDispatcher::setServiceStatus(statusHandle, status);
}

void onControl(uint32_t control) {
	record("control " + std::to_string(control));
	switch (control) {
		case ServiceControl_Stop:
		// The exit code carries the control number back to the test: 40 + 1 reads as 41 after
		// Stop, 45 after Shutdown.
		case ServiceControl_Shutdown: report(ServiceState::Stopped, 40 + static_cast<int>(control)); break;
		case ServiceControl_Pause: report(ServiceState::Paused); break;
		case ServiceControl_Continue: report(ServiceState::Running); break;
		default: break;
	}
}

void serviceMain(const std::vector<std::string>& arguments) {
	char folder[4096] = {0};
	const char* name = std::getenv("ZL_SERVICE_NAME");
	// The tests search this line by text. The blank before each key and after the pid lets them
	// match a whole number, so session 12 is not found in 123.
	record("main " + (arguments.empty() ? std::string() : arguments[0]) + " env=" + (name != nullptr ? name : "") +
		   " cwd=" + (::getcwd(folder, sizeof(folder)) != nullptr ? folder : "?") +
		   " session=" + std::to_string(::getsid(0)) + " pid=" + std::to_string(::getpid()) + " ");
	// Registration comes before the first report, because report() sends its status through this
	// handle.
	statusHandle = ServiceDispatcher::registerControlHandler("fixture", ServiceDispatcher::ControlHandler(&onControl));
	if (!statusHandle) {
		record("register failed");
		return;
	}
	report(ServiceState::Running);
}

void serviceMainWithoutHandler(const std::vector<std::string>&) {
	// No status names this process, so the logged pid is what lets the test's TearDown wait for
	// it.
	record("main without handler pid=" + std::to_string(::getpid()) + " ");
}

int runService(const std::string& behaviour) {
	// A test that failed half-way leaves no service behind for long.
	::alarm(60);
	// Leaves before the dispatcher runs, so a start has to fail although the program itself was
	// launched.
	if (behaviour == "exit-early") return 3;
	ServiceDispatcher::ServiceMain main(behaviour == "no-handler" ? &serviceMainWithoutHandler : &serviceMain);
	Public::Plinth::ErrorInfo result = ServiceDispatcher::run("fixture", main);
	// Written only once the dispatcher has returned: 0 after an ordinary stop, the number of the
	// fault otherwise.
	record("run returned " + std::to_string(static_cast<int>(serviceFault(result))));
	return 0;
}

bool dropToNobody() {
	if (::geteuid() != 0) return true;
	// The order matters: once setuid has given up root, the groups could no longer be changed. Any
	// failure stops the chain and the caller exits with 2.
	return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

bool deniedWithNative(const Public::Plinth::ErrorInfo& error) {
	// Both the service fault and the errno under it must tell of the refusal.
	return serviceFault(error) == ServiceFault::AccessDenied && error.nativeError() == EACCES;
}

int checkDenied(const std::string& name) {
	if (!dropToNobody()) return 2;
	std::shared_ptr<ServiceManager> manager;
	// An ErrorInfo tests true on failure. A refused open must also leave the pointer empty, or the
	// step fails.
	if (!deniedWithNative(ServiceManager::open(ServiceAccess::All, manager)) || manager) return 11;
	// Reading must work for this account. The handles got here and in step 14 are the ones the
	// later refusals are tried on.
	if (ServiceManager::open(ServiceAccess::Read, manager) || !manager) return 12;
	std::shared_ptr<Service> service;
	if (!deniedWithNative(manager->openService(name, ServiceAccess::All, service)) || service) return 13;
	ServiceConfig config;
	if (manager->openService(name, ServiceAccess::Read, service) || !service || service->queryConfig(config) ||
		config.binaryPath.empty())
		return 14;
	std::shared_ptr<Service> created;
	if (!deniedWithNative(manager->createService("other", "other", "\"/bin/true\"", created))) return 15;
	ServiceStatus status;
	if (!deniedWithNative(service->start()) || !deniedWithNative(service->deleteService()) ||
		!deniedWithNative(service->control(ServiceControl_Stop, status)) ||
		!deniedWithNative(service->changeConfig("\"/bin/true\"", "")))
		return 16;
	// The refused operations must leave the status readable.
	if (service->queryStatus(status)) return 17;
	return 0;
}

int spoofStatus(const std::string& path, const std::string& pid, const std::string& startTime) {
	if (!dropToNobody()) return 2;
	std::ofstream status(path);
	status << "state=4\ncontrolsAccepted=7\nexitCode=0\nserviceExitCode=0\ncheckPoint=0\nwaitHintMs=0\npid=" << pid
		   << "\nstartTime=" << startTime << "\n";
	return status.good() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
	// Without the program name the mode is arguments[0], and the sizes below count it: "service"
	// plus three operands makes 4.
	std::vector<std::string> arguments(argv + 1, argv + argc);
	if (arguments.size() == 4 && arguments[0] == "service") {
		logPath = arguments[1];
		acceptedControls = static_cast<uint32_t>(std::strtoul(arguments[2].c_str(), nullptr, 10));
		return runService(arguments[3]);
	}
	if (arguments.size() == 2 && arguments[0] == "denied") return checkDenied(arguments[1]);
	if (arguments.size() == 4 && arguments[0] == "spoof-status") return spoofStatus(arguments[1], arguments[2], arguments[3]);
	std::fprintf(stderr, "usage: see the head of ServiceFixture.cpp\n");
	return 100;
}
