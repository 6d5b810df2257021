// The session and job facilities behind VirtualScreenProcess.cpp, one implementation
// per operating system (VirtualScreenProcess_posix.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Plinth/Process.h"

namespace Zelmora {
namespace Muralon {
namespace detail {

// How a child is put into a session: its environment entries and, where logind keeps
// the sessions, the session it belongs to (it ends with it) and the account it runs as.
struct SessionLaunch {
	std::vector<std::string> environment;
	std::string sessionId;
	bool asUser = false;
	unsigned uid = 0;
	unsigned gid = 0;
};

// The console session, for a child that runs as this process's account. Where logind
// runs: the active X11 session of seat0, only for root. Elsewhere: this process's own
// session, when its display is up.
bool consoleSession(SessionLaunch& session);
// The active user's session, for a child that runs as that user. Where logind runs: the
// active X11 session of seat0, for root or that user. Elsewhere: the display entries of
// the first other process whose display is up.
bool activeUserSession(SessionLaunch& session);
// False where logind runs and no graphical session is active: then nothing is started.
bool sessionlessLaunchAllowed();
// Starts the child with the session's environment entries added (as the session's user
// when asked); with inJob from the process's one launcher thread, so that it dies with
// this process. A child of a logind session is killed when that session ends.
std::shared_ptr<Public::Plinth::Process> launch(const std::string& executable, const std::vector<std::string>& arguments,
												const SessionLaunch& session, bool inJob);

}  // namespace detail
}  // namespace Muralon
}  // namespace Zelmora
