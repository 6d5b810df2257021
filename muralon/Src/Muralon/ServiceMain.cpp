/*
 * Runs the client as a system service that keeps a watchdog alive until the service is stopped.
 * serviceMain registers the control handler, reports Running and makes the watchdog; the handler
 * answers later controls on another thread. The two share the status record and, under
 * watchDogMutex, the watchdog and the stopping flag, so a stop is handled whether it comes before
 * or after the watchdog is made.
 */
#include "Muralon/ServiceMain.h"

#include <memory>
#include <mutex>

#include "Base/Log.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/WatchDog.h"
#include "Plinth/Process.h"
#include "os/ServiceManager.h"

namespace Zelmora {
namespace Muralon {

namespace {

Os::ServiceStatus serviceStatus;
Os::ServiceStatusHandle statusHandle;
// A stop can arrive while serviceMain is still making the watchdog.
std::mutex watchDogMutex;
std::shared_ptr<WatchDog> watchDog;
bool serviceStopping = false;

void reportStatus() { Os::ServiceDispatcher::setServiceStatus(statusHandle, serviceStatus); }

}  // namespace

void serviceMain(const std::vector<std::string>&) {
	serviceStatus = Os::ServiceStatus();
	serviceStatus.state = Os::ServiceState::Running;
	serviceStatus.controlsAccepted =
		Os::ServiceAccept_Stop | Os::ServiceAccept_PauseContinue | Os::ServiceAccept_Shutdown;
	serviceStatus.exitCode = 0;
	serviceStatus.serviceExitCode = 0;
	serviceStatus.checkPoint = 0;
	serviceStatus.waitHintMs = 0;

	statusHandle = Os::ServiceDispatcher::registerControlHandler(
		clientServiceName(), Os::ServiceDispatcher::ControlHandler(&serviceCtrlHandler));
	// Without a status handle no state can be reported, so no watchdog is started either.
	if (!statusHandle) return;

	serviceStatus.checkPoint = 0;
	serviceStatus.waitHintMs = 10000;
	reportStatus();
	startWatchDog();
}

void serviceCtrlHandler(uint32_t control) {
	switch (control) {
	case Os::ServiceControl_Stop:
	case Os::ServiceControl_Shutdown: {
		std::shared_ptr<WatchDog> ending;
		{
			std::lock_guard<std::mutex> lock(watchDogMutex);
			serviceStopping = true;
			// Takes the watchdog out under the lock but releases it afterwards, so the lock is not
			// held while a probe finishes.
			ending.swap(watchDog);
		}
		int hostPid = ending ? ending->getHostPid() : 0;
		// Its timer stops with it, after a probe in progress.
		ending.reset();
		// A pid can be reused once its process has ended, hence the executable check before the
		// kill.
		if (hostPid != 0 && isOwnExecutableProcess(static_cast<uint32_t>(hostPid))) {
			Public::Plinth::logPrint(Public::Plinth::LOG_Level_TRACE, __FILE__, "serviceCtrlHandler", __LINE__,
									 "the service stops: ending the host %d", hostPid);
			Public::Plinth::Process::killByPid(hostPid);
		}
		serviceStatus.state = Os::ServiceState::Stopped;
		break;
	}
	// Pause and continue change only the reported state; the watchdog is left as it is.
	case Os::ServiceControl_Pause:
		serviceStatus.state = Os::ServiceState::Paused;
		break;
	case Os::ServiceControl_Continue:
		serviceStatus.state = Os::ServiceState::Running;
		break;
	default:
		break;
	}
	reportStatus();
}

int startWatchDog() {
	std::lock_guard<std::mutex> lock(watchDogMutex);
	// A stop that came first leaves nothing to watch.
	if (serviceStopping) return -1;
	watchDog = std::make_shared<WatchDog>(clientServiceName());
	return watchDog->start() ? -1 : 0;
}

}  // namespace Muralon
}  // namespace Zelmora

