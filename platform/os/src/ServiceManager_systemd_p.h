// The service registry on systemd (ServiceManager_systemd.cpp), used where systemd is the
// running service manager: a service is a unit file of ours in /etc/systemd/system,
// enabled for multi-user.target (it starts at boot, as root); start, stop and state go
// through systemd's D-Bus API. Pause, continue and the service's own controls keep the
// control socket of the dispatcher.
#pragma once

#include <string>
#include <vector>

#include "Plinth/ErrorInfo.h"
#include "ServiceManager_p.h"

namespace Zelmora {
namespace Os {
namespace detail {
namespace systemd {

// True when systemd runs as this machine's service manager.
bool isRunning();
// True in a process that systemd started as a notify service (it reports with sd_notify).
bool startedBySystemd();
// Sends a state report ("READY=1", "STOPPING=1", ...) to systemd; nothing without systemd.
void notify(const std::string& state);

// The unit of a service: "zl-" + the name escaped as systemd-escape does + ".service".
std::string unitName(const std::string& serviceName);
// The service name of one of our unit names; false for any other unit name.
bool serviceNameOfUnit(const std::string& unit, std::string& serviceName);
// The folder of our unit files.
std::string unitFolder();

// The unit file of a record. False, with why, when its binary path is no absolute
// program with arguments.
bool unitFileText(const ServiceRecord& record, std::string& text, std::string& why);
// Reads the record back from one of our unit files; false for any other file.
bool parseUnitFile(const std::string& text, ServiceRecord& record);
// systemd's current state of a unit, mapped to the registry's states.
struct UnitState {
	std::string activeState;  // active, activating, deactivating, inactive, failed, reloading
	std::string result;       // success, exit-code, signal, ...
	int mainPid = 0;
};
ServiceStatus statusOfUnit(const UnitState& unit);

// The registry's operations; name is the service name.
Public::Plinth::ErrorInfo checkManagerAccess();
Public::Plinth::ErrorInfo loadService(const std::string& name, ServiceRecord& record);
// Writes (or replaces) the unit file, reloads systemd and enables the unit.
Public::Plinth::ErrorInfo writeService(const ServiceRecord& record, bool created);
Public::Plinth::ErrorInfo startService(const std::string& name, const std::string& runtimeFolder);
// Stop (also for the shutdown control): asks systemd to stop the unit and waits until it
// has left the running state; status is the state then.
Public::Plinth::ErrorInfo stopService(const std::string& name, const std::string& runtimeFolder, ServiceStatus& status);
Public::Plinth::ErrorInfo queryService(const std::string& name, const std::string& runtimeFolder, ServiceStatus& status);
// Disables the unit and removes its file; a running service goes on until it stops.
Public::Plinth::ErrorInfo deleteService(const std::string& name);
// A unit that still runs although its file was removed (deleted while running).
bool runsWithoutFile(const std::string& name);

}  // namespace systemd
}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
