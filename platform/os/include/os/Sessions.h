// The machine's interactive sessions, from systemd-logind where it runs: the active
// session of seat0, its user, its X display and its X authority, read as root from that
// session's own processes (or the X server's -auth file), never from the caller's
// environment. Only X11 sessions are served. Callable from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Zelmora {
namespace Os {

struct GraphicalSession {
	std::string id;
	unsigned uid = 0;
	unsigned gid = 0;
	std::string user;
	std::string home;
	std::string display;
	// Empty when no cookie file of the session's user (or root) was found.
	std::string xauthority;
	// /run/user/<uid> when it exists and is the user's.
	std::string runtimeDir;

	// "NAME=value" entries that put a process into this session: the display, the
	// cookie, the runtime folder, XDG_SESSION_ID, XDG_SESSION_TYPE and XDG_SEAT.
	std::vector<std::string> environment() const;
	// environment() and the user's HOME, USER and LOGNAME, for a process run as the user.
	std::vector<std::string> userEnvironment() const;
};

// Ids, ascending, of the running processes.
std::vector<int> processIds();
// The environment of a running process (any process, read as root); empty when unreadable.
std::map<std::string, std::string> processEnvironment(int pid);

// True when systemd is the running init and logind keeps the seats.
bool logindRunning();

// The active session of seat0, when it is an open X11 session of class user with a
// display. Otherwise false with the reason in why (no active session, a greeter, a
// Wayland session, no display found).
bool activeGraphicalSession(GraphicalSession& session, std::string& why);

// True while the session exists and is not closing.
bool sessionOpen(const std::string& id);

// The os layer's watch: when the session ends (closes or goes), the process behind
// pidfd is killed. Takes ownership of pidfd; an entry goes when its process ends.
// One thread of the process waits on logind's session changes and the watched pidfds.
void endWithSession(const std::string& sessionId, int pidfd);
// The same watch on this process and the session it was started in (XDG_SESSION_ID),
// where logind runs and that session is open: it ends with its session also when the
// process that started it is gone.
void endWithOwnSession();

}  // namespace Os
}  // namespace Zelmora
