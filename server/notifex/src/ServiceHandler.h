// The server's service ("<product> Server", running Sentrel from this program's folder)
// in the service registry: registration with exactly that path, install, uninstall,
// start and stop with a bounded wait, and the state. Failures show only in the results.
// Every operation opens and closes its own registry handles; called on the GUI thread.
#pragma once

#include <string>

class ServiceHandler {
public:
	// State values: those of the registry (1 stopped ... 7 paused), 0 for a service that
	// is not installed or whose state cannot be read.
	enum { State_Unknown = 0, State_Stopped = 1, State_StartPending = 2, State_Running = 4 };

	ServiceHandler();
	virtual ~ServiceHandler() {}

	static std::wstring serviceName();
	// The registered binary path; empty when not registered or not readable.
	static std::wstring configuredPath();
	// Makes the registered path the quoted executable path, registering anew when it
	// differs; true when they are equal afterwards.
	bool ensureInstalled();
	bool install();
	// Asks the service to stop (without waiting) and deletes it; true when deleted.
	static bool uninstall();
	// Registration ensured, then starts a stopped service and waits until it runs.
	bool start();
	// Stops a running service and waits until it has stopped.
	static bool stop();
	static int state();

	// The executable path in double quotes, as registered.
	std::wstring imagePath() const;

private:
	std::wstring executablePath_;
};
