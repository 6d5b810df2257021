// Sentrel: the central server's service, whose only work is to keep Nucleon running.
// With "-s" it runs the same watchdog as a console program.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgentServiceWathdog.h"
#include "Base/Function.h"
#include "Base/Log.h"
#include "Plinth/ConsoleCommand.h"
#include "Plinth/OEMInfo.h"
#include "Plinth/PlinthSystem.h"
#include "Plinth/StringEx.h"
#include "os/ServiceManager.h"

namespace {

using namespace Public::Plinth;
using namespace Zelmora::Os;
using Zelmora::Sentrel::AgentServiceWathdog;

const char logSource[] = "Src\\main";

// Set by the service main or the console mode, released by the stop control or the
// close event, which run on other threads.
std::mutex watchdogMutex;
std::shared_ptr<AgentServiceWathdog> watchdog;

ServiceStatus serviceStatus;
ServiceStatusHandle statusHandle;

std::string serviceName() { return OEMInfo::getOemInfo().productName + " Server"; }

void replaceWatchdog(const std::shared_ptr<AgentServiceWathdog>& next) {
	std::shared_ptr<AgentServiceWathdog> previous;
	{
		std::lock_guard<std::mutex> lock(watchdogMutex);
		previous = watchdog;
		watchdog = next;
	}
	// Released outside the lock: it waits for a tick in progress.
	previous.reset();
}

void serviceHandler(uint32_t control) {
	if (control == ServiceControl_Stop || control == ServiceControl_Shutdown) {
		serviceStatus.exitCode = 0;
		serviceStatus.state = ServiceState::Stopped;
		serviceStatus.checkPoint = 0;
		serviceStatus.waitHintMs = 0;
		replaceWatchdog(nullptr);
		logPrint(LOG_Level_TRACE, logSource, "_ServiceHandler", 126, "stop and shutdown service");
		ServiceDispatcher::setServiceStatus(statusHandle, serviceStatus);
		return;
	}
	logPrint(LOG_Level_TRACE, logSource, "_ServiceHandler", 129, "other service control");
}

void serviceMain(const std::vector<std::string>& arguments) {
	(void)arguments;
	serviceStatus = ServiceStatus();
	serviceStatus.state = ServiceState::StartPending;
	serviceStatus.controlsAccepted = ServiceAccept_Stop | ServiceAccept_PauseContinue | ServiceAccept_Shutdown;
	statusHandle = ServiceDispatcher::registerControlHandler(serviceName(), ServiceDispatcher::ControlHandler(&serviceHandler));
	if (!statusHandle) return;
	logPrint(LOG_Level_TRACE, logSource, "_service_main", 155, "_service_main create agent wathdog");
	replaceWatchdog(std::make_shared<AgentServiceWathdog>());
	serviceStatus.state = ServiceState::Running;
	serviceStatus.checkPoint = 0;
	serviceStatus.waitHintMs = 9000;
	ServiceDispatcher::setServiceStatus(statusHandle, serviceStatus);
}

void startServiceDispatcher() {
	ServiceDispatcher::run(serviceName(), ServiceDispatcher::ServiceMain(&serviceMain));
}

void onCloseEvent(void* param, PlinthSystem::CloseEvent event) {
	(void)param;
	(void)event;
	replaceWatchdog(nullptr);
}

void runConsole() {
	PlinthSystem::init(PlinthSystem::CloseEventCallback(&onCloseEvent), nullptr);
	replaceWatchdog(std::make_shared<AgentServiceWathdog>());
	ConsoleCommand console;
	console.run("kvoServer");
}

}  // namespace

int main(int argc, char** argv) {
	if (argc >= 2 && StringEx::iequals(argv[1], "-s")) runConsole();
	else startServiceDispatcher();
	return 0;
}
