/*
 * Runs the service side of a process that the service layer started. run() opens the control
 * socket, publishes StartPending, starts the service main on a thread of its own and then loops on
 * the calling thread, passing accepted controls to the registered handler. The service main calls
 * registerControlHandler() and reports through setServiceStatus() with the handle it got; a
 * Stopped status ends the loop. They share one DispatcherState under its mutex, and
 * publishLocked() writes a reported status to the status file and tells systemd. The mutex is
 * released before the handler runs, because the handler may report a status itself.
 */
#include "os/ServiceManager.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "Plinth/Process.h"
#include "Plinth/RuntimeFolder.h"
#include "ServiceDispatcher_p.h"
#include "ServiceManager_p.h"
#include "ServiceManager_systemd_p.h"

namespace Zelmora {
namespace Os {

using Public::Plinth::ErrorInfo;
using namespace detail;

struct ServiceStatusHandle::PrivateData {
	uint64_t generation = 0;
};

namespace {

// The one dispatcher of this process, as the service layer started it.
struct DispatcherState {
	// Guards every field below. It is not recursive, so it must not be held while the handler
	// runs: setServiceStatus() takes it again.
	std::mutex mutex;
	bool running = false;
	// Tells handles of an earlier run from those of the current one.
	uint64_t generation = 0;
	ServicePaths paths;
	ServiceDispatcher::ControlHandler handler;
	bool handlerRegistered = false;
	// Ends the loop only while no handler is registered. A main that registered one may return,
	// and the service then lives on through its controls.
	bool mainReturned = false;
	bool stopped = false;
	PublishedStatus published;
	// Points to a local of run(). It is set to null under the lock before run() leaves, so a main
	// thread that finishes late cannot wake a destroyed channel.
	ControlChannel* channel = nullptr;
	// Started by systemd: states go to it too, and its SIGTERM is the stop control.
	bool systemd = false;
	bool readyReported = false;
};

DispatcherState& dispatcher() {
	// Never destroyed: a service main may outlive run() and report late.
	static DispatcherState* state = new DispatcherState();
	return *state;
}

// Whether a control may reach the handler in this status.
ServiceFault acceptance(uint32_t control, const ServiceStatus& status, bool handlerRegistered) {
	if (!handlerRegistered) return ServiceFault::ControlNotAccepted;
	if (status.state == ServiceState::Stopped || status.state == ServiceState::StartPending ||
		status.state == ServiceState::StopPending)
		return ServiceFault::ControlNotAccepted;
	// These need no accept bit: control 200 reaches the handler of a running service even when
	// controlsAccepted is 0.
	if (control == ServiceControl_Interrogate || (control >= 128 && control <= 255)) return ServiceFault::None;
	uint32_t needed = 0;
	switch (control) {
		case ServiceControl_Stop: needed = ServiceAccept_Stop; break;
		case ServiceControl_Pause:
		case ServiceControl_Continue: needed = ServiceAccept_PauseContinue; break;
		case ServiceControl_Shutdown: needed = ServiceAccept_Shutdown; break;
		default: return ServiceFault::ControlNotAccepted;
	}
	return (status.controlsAccepted & needed) != 0 ? ServiceFault::None : ServiceFault::ControlNotAccepted;
}

// Called with the lock held.
ErrorInfo publishLocked(DispatcherState& state) {
	if (state.systemd) {
		ServiceState current = state.published.status.state;
		// StartPending tells systemd nothing. The first state past it that is not a stopping one,
		// Paused included, sends READY=1, once in a run.
		if (current == ServiceState::StopPending || current == ServiceState::Stopped) {
			systemd::notify("STOPPING=1");
		} else if (current != ServiceState::StartPending && !state.readyReported) {
			systemd::notify("READY=1");
			state.readyReported = true;
		}
	}
	return writeFileAtomic(state.paths.status, encodeStatus(state.published));
}

// The control that systemd's SIGTERM stands for: stop, or shutdown for a service that
// accepts only that (the two are handled alike).
uint32_t terminateControl(const ServiceStatus& status) {
	if ((status.controlsAccepted & ServiceAccept_Stop) != 0) return ServiceControl_Stop;
	return ServiceControl_Shutdown;
}

// Completes a deletion that deleteService() could only mark while the service ran. It gives up
// silently when the state folder is not writable or the lock fails; the record then stays marked
// until a call with full access, such as queryStatus(), finds the service stopped.
void finishDeletionIfMarked(const std::string& stateFolder, const ServicePaths& paths) {
	if (checkWritable(stateFolder)) return;
	RegistryLock lock(stateFolder);
	if (lock.result()) return;
	ServiceRecord record;
	unsigned owner = 0;
	if (!loadRecord(paths.record, record, owner) && record.deleted) finishDeletion(paths);
}

}  // namespace

// Blocks until the service reports Stopped or its main returns without a handler. The files are
// found by the name in the environment; serviceName only appears in messages.
ErrorInfo ServiceDispatcher::run(const std::string& serviceName, const ServiceMain& serviceMain) {
	const char* started = std::getenv("ZL_SERVICE_NAME");
	if (started == nullptr || *started == '\0')
		return serviceError(ServiceFault::NotStartedAsService,
							"service '" + serviceName + "': this process was not started by the service layer");
	std::string identity = started;
	std::string stateFolder = stateFolderPath();
	ServicePaths paths = servicePaths(stateFolder, Public::Plinth::machineRuntimeFolder(), identity);

	DispatcherState& state = dispatcher();
	{
		std::lock_guard<std::mutex> lock(state.mutex);
		if (state.running) return serviceError(ServiceFault::Other, "the service dispatcher runs already in this process");
		// Claimed before the channel exists, so that a second run() is refused meanwhile. Every
		// later return has to clear it again.
		state.running = true;
		++state.generation;
		state.paths = paths;
		state.handler = ControlHandler();
		state.handlerRegistered = false;
		state.mainReturned = false;
		state.stopped = false;
		state.systemd = systemd::startedBySystemd();
		state.readyReported = false;
	}
	ControlChannel channel;
	ErrorInfo opened = channel.open(paths.socket);
	// Declared after the channel and so destroyed before it: the old SIGTERM action is back before
	// the descriptor that the signal handler writes to is closed.
	TerminateSignal terminate;
	if (!opened && state.systemd) opened = terminate.install(channel);
	if (opened) {
		std::lock_guard<std::mutex> lock(state.mutex);
		state.running = false;
		return opened;
	}
	{
		// Published only after the socket listens, since Service::start() returns on seeing this
		// status and its caller may send a control at once.
		std::lock_guard<std::mutex> lock(state.mutex);
		state.published = PublishedStatus();
		state.published.status.state = ServiceState::StartPending;
		state.published.pid = Public::Plinth::Process::getProcessId();
		state.published.startTime = processStartTime(state.published.pid);
		state.channel = &channel;
		if (ErrorInfo published = publishLocked(state)) {
			state.channel = nullptr;
			state.running = false;
			return published;
		}
	}

	ServiceMain mainCopy = serviceMain;
	// The thread works on copies and on the shared state, because it may be detached and outlive
	// this call.
	std::thread mainThread([mainCopy, identity]() {
		mainCopy(std::vector<std::string>{identity});
		DispatcherState& shared = dispatcher();
		std::lock_guard<std::mutex> lock(shared.mutex);
		shared.mainReturned = true;
		if (shared.channel != nullptr) shared.channel->wake();
	});

	bool withoutHandler = false;
	for (;;) {
		{
			std::lock_guard<std::mutex> lock(state.mutex);
			if (state.stopped) break;
			if (state.mainReturned && !state.handlerRegistered) {
				withoutHandler = true;
				break;
			}
		}
		uint32_t control = 0;
		bool allowed = false;
		// False covers a wake(), a signal and an unreadable request alike. Without a pending
		// SIGTERM the loop just goes round and checks the flags above again.
		if (!channel.next(control, allowed)) {
			if (!terminate.take()) continue;
			ControlHandler handler;
			{
				std::lock_guard<std::mutex> lock(state.mutex);
				control = terminateControl(state.published.status);
				if (acceptance(control, state.published.status, state.handlerRegistered) != ServiceFault::None) continue;
				handler = state.handler;
			}
			systemd::notify("STOPPING=1");
			handler(control);
			continue;
		}
		// Stays AccessDenied for a peer of another account: the handler is skipped, but the peer
		// still gets a reply.
		ServiceFault fault = ServiceFault::AccessDenied;
		ControlHandler handler;
		{
			std::lock_guard<std::mutex> lock(state.mutex);
			if (allowed) fault = acceptance(control, state.published.status, state.handlerRegistered);
			handler = state.handler;
		}
		// The handler may report a status (also Stopped) before the reply goes out.
		if (fault == ServiceFault::None) handler(control);
		std::string reply;
		{
			std::lock_guard<std::mutex> lock(state.mutex);
			reply = encodeReply(fault, state.published);
		}
		channel.reply(reply);
	}

	bool mainDone = false;
	{
		std::lock_guard<std::mutex> lock(state.mutex);
		state.channel = nullptr;
		if (withoutHandler) {
			// Leaves the same picture as effectiveStatus() gives for a process that died: a
			// default status with the aborted exit code.
			state.published.status = ServiceStatus();
			state.published.status.exitCode = serviceProcessAbortedExitCode;
			publishLocked(state);
		}
		state.stopped = true;
		mainDone = state.mainReturned;
	}
	// A service main that is still busy after Stopped ends with the process.
	if (mainDone) mainThread.join();
	else mainThread.detach();
	finishDeletionIfMarked(stateFolder, paths);
	{
		std::lock_guard<std::mutex> lock(state.mutex);
		state.running = false;
		state.handler = ControlHandler();
	}
	if (withoutHandler)
		return serviceError(ServiceFault::Other,
							"service '" + serviceName + "': the service main returned without registering a control handler");
	return ErrorInfo();
}

// Gives an empty handle when no run is active or it has stopped; setServiceStatus() refuses such a
// handle. Registering again replaces the handler, and handles of the same run stay valid.
ServiceStatusHandle ServiceDispatcher::registerControlHandler(const std::string& serviceName, const ControlHandler& handler) {
	(void)serviceName;
	ServiceStatusHandle handle;
	DispatcherState& state = dispatcher();
	std::lock_guard<std::mutex> lock(state.mutex);
	if (!state.running || state.stopped) return handle;
	state.handler = handler;
	state.handlerRegistered = true;
	handle.data_ = std::make_shared<ServiceStatusHandle::PrivateData>();
	handle.data_->generation = state.generation;
	return handle;
}

ErrorInfo ServiceDispatcher::setServiceStatus(const ServiceStatusHandle& handle, const ServiceStatus& status) {
	DispatcherState& state = dispatcher();
	std::lock_guard<std::mutex> lock(state.mutex);
	if (!handle.data_ || !state.running || state.stopped || handle.data_->generation != state.generation)
		return serviceError(ServiceFault::InvalidArgument, "not the status handle of a running service");
	// decodeStatus() applies the same range, so a state outside it would make the status file
	// unreadable to the manager.
	if (static_cast<int>(status.state) < static_cast<int>(ServiceState::Stopped) ||
		static_cast<int>(status.state) > static_cast<int>(ServiceState::Paused))
		return serviceError(ServiceFault::InvalidArgument, "no such service state");
	state.published.status = status;
	state.published.status.processId = state.published.pid;
	ErrorInfo published = publishLocked(state);
	// Holds even when publishing failed, so the loop ends either way. The wake is needed because
	// next() waits without a timeout.
	if (status.state == ServiceState::Stopped) {
		state.stopped = true;
		if (state.channel != nullptr) state.channel->wake();
	}
	return published;
}

}  // namespace Os
}  // namespace Zelmora
