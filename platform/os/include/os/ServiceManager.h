// The service registry (one record per service in $ZL_STATE_DIR, default /var/lib/zelmora)
// with start, control, status and delete, and the dispatcher through which a running
// service takes its controls and reports its status. Results: ErrorInfo, see serviceFault().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Function.h"
#include "Plinth/ErrorInfo.h"

namespace Zelmora {
namespace Os {

// What went wrong, for callers that act on the kind of failure.
enum class ServiceFault {
	None = 0,
	// The caller may not write the registry (full rights asked for), or may not control the service.
	AccessDenied,
	// No service of that name is registered.
	DoesNotExist,
	// createService: a service of that name is registered already.
	Exists,
	// The service is deleted and goes away once it has stopped; it cannot be started, changed or created again.
	MarkedForDelete,
	// start: the service runs (or has not finished stopping).
	AlreadyRunning,
	// control: the service is not running.
	NotActive,
	// control: the service's state or its accepted controls do not allow that control now.
	ControlNotAccepted,
	// start: the process did not run its dispatcher in time; control: its handler did not return in time.
	RequestTimeout,
	// start: the process could not be started or ended before its dispatcher ran.
	StartFailed,
	// ServiceDispatcher::run in a process that the service layer did not start as a service.
	NotStartedAsService,
	// A name, display name or path that the registry cannot hold (empty, control characters).
	InvalidArgument,
	// Anything else (I/O errors and the like); the native number is in the ErrorInfo.
	Other,
};

ServiceFault serviceFault(const Public::Plinth::ErrorInfo& error);

// Current states, numbered as the controllers of the programs expect.
enum class ServiceState : int {
	Stopped = 1,
	StartPending = 2,
	StopPending = 3,
	Running = 4,
	ContinuePending = 5,
	PausePending = 6,
	Paused = 7,
};

// Control codes. Codes 128 to 255 are the service's own and always reach its handler.
enum ServiceControl : uint32_t {
	ServiceControl_Stop = 1,
	ServiceControl_Pause = 2,
	ServiceControl_Continue = 3,
	ServiceControl_Interrogate = 4,
	ServiceControl_Shutdown = 5,
};

// Bits of ServiceStatus::controlsAccepted.
enum ServiceAccept : uint32_t {
	ServiceAccept_Stop = 1,
	ServiceAccept_PauseContinue = 2,
	ServiceAccept_Shutdown = 4,
};

// exitCode of a service whose process ended without reporting Stopped.
const int serviceProcessAbortedExitCode = 1067;

struct ServiceStatus {
	ServiceState state = ServiceState::Stopped;
	uint32_t controlsAccepted = 0;
	int exitCode = 0;
	int serviceExitCode = 0;
	uint32_t checkPoint = 0;
	uint32_t waitHintMs = 0;
	// The service's process while it runs; 0 when stopped (not set by the service itself).
	int processId = 0;
};

struct ServiceConfig {
	// As registered: the executable path in double quotes, optionally followed by arguments.
	std::string binaryPath;
	std::string displayName;
};

// Rights asked for when opening the registry or a service. Read: query config and status.
// All: also create, configure, start, control and delete; needs write rights on the
// registry's folder (access denied otherwise, with the native error kept).
enum class ServiceAccess {
	Read,
	All,
};

class ServiceManager;

// An opened service. Every operation re-reads the registry, so several handles (also in
// other processes) stay consistent. Callable from any thread.
class Service {
public:
	~Service();
	Service(const Service&) = delete;
	Service& operator=(const Service&) = delete;

	const std::string& name() const;

	Public::Plinth::ErrorInfo queryConfig(ServiceConfig& config) const;
	// Replaces the registered binary path and/or display name; an empty value keeps the old one.
	Public::Plinth::ErrorInfo changeConfig(const std::string& binaryPath, const std::string& displayName);
	// Starts the registered executable detached (own session, standard streams on /dev/null,
	// folder "/", ZL_SERVICE_NAME=<name> in its environment) and returns once its dispatcher
	// runs (state StartPending or later). Faults: AlreadyRunning, MarkedForDelete, StartFailed, RequestTimeout.
	Public::Plinth::ErrorInfo start();
	// Sends a control to the running service and returns once its handler has returned;
	// status receives the status after the handler. Faults: NotActive, ControlNotAccepted, RequestTimeout.
	Public::Plinth::ErrorInfo control(uint32_t control, ServiceStatus& status);
	// The published status, checked against the process: a process that is gone reads as Stopped.
	Public::Plinth::ErrorInfo queryStatus(ServiceStatus& status) const;
	// Deletes the record at once when the service is stopped, else marks it and the record
	// goes when the service stops. Fault MarkedForDelete when it was marked already.
	Public::Plinth::ErrorInfo deleteService();

private:
	friend class ServiceManager;
	struct PrivateData;
	explicit Service(std::unique_ptr<PrivateData> data);
	std::unique_ptr<PrivateData> data_;
};

// The registry. Open it, then create or open services through it.
class ServiceManager {
public:
	~ServiceManager();
	ServiceManager(const ServiceManager&) = delete;
	ServiceManager& operator=(const ServiceManager&) = delete;

	// Opens the registry in the state folder; with All it is created when missing (mode
	// 0755). Fault AccessDenied when All is asked for and the caller may not write it.
	static Public::Plinth::ErrorInfo open(ServiceAccess access, std::shared_ptr<ServiceManager>& manager);

	// Registers a service (needs a manager opened with All). binaryPath is stored as given:
	// callers quote the executable path. The new service is opened with All.
	Public::Plinth::ErrorInfo createService(const std::string& name, const std::string& displayName, const std::string& binaryPath,
							  std::shared_ptr<Service>& service);
	// Fault DoesNotExist when it is not registered; AccessDenied as for open.
	Public::Plinth::ErrorInfo openService(const std::string& name, ServiceAccess access, std::shared_ptr<Service>& service);

	// The folder that holds the records.
	const std::string& stateFolder() const;

private:
	struct PrivateData;
	explicit ServiceManager(std::unique_ptr<PrivateData> data);
	std::unique_ptr<PrivateData> data_;
};

// Reports the status of the service that runs in this process; empty when registration failed.
class ServiceStatusHandle {
public:
	ServiceStatusHandle() {}
	explicit operator bool() const { return data_ != nullptr; }

private:
	friend class ServiceDispatcher;
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

// The running service's side. A service process calls run() from main; run() starts
// serviceMain on a thread of its own, delivers controls on the thread that called run(),
// and returns once the service has reported Stopped.
class ServiceDispatcher {
public:
	// Called on a thread the dispatcher starts; the arguments are the service's name only.
	typedef Public::Plinth::Function<void (*)(const std::vector<std::string>&)> ServiceMain;
	// Called with each control on the thread inside run(), one at a time.
	typedef Public::Plinth::Function<void (*)(uint32_t)> ControlHandler;

	// Blocks until the service reports Stopped. The service is the one the service layer
	// started this process as (ZL_SERVICE_NAME); serviceName is for messages, as for a
	// service that runs alone in its process. Fault NotStartedAsService when not started
	// as a service. Also returns, with a failure, when serviceMain returns without having
	// registered a handler.
	static Public::Plinth::ErrorInfo run(const std::string& serviceName, const ServiceMain& serviceMain);
	// From serviceMain: the handler for this process's service. Empty when run() is not
	// running in this process.
	static ServiceStatusHandle registerControlHandler(const std::string& serviceName, const ControlHandler& handler);
	// Publishes status (processId is filled in). Reporting Stopped ends run(). Callable
	// from any thread, also from the handler.
	static Public::Plinth::ErrorInfo setServiceStatus(const ServiceStatusHandle& handle, const ServiceStatus& status);
};

}  // namespace Os
}  // namespace Zelmora
