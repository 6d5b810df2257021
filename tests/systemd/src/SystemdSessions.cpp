// Sessions inside the container, made the way a display manager makes them: measured
// here, `systemd-run -p PAMName=login -p User=U -E XDG_SESSION_TYPE=x11 -E XDG_SEAT=seat0`
// gives a logind session of class user, type x11, on seat0, active at once (seat0 of a
// container has no VTs, so logind activates each new session), listed about 0.1 s after
// the call. logind records no display for it (there is no PAM_XDISPLAY), so the display
// and cookie live in the environment of the session's processes, as they do under many
// display managers.
#include "ZlSystemd/SystemdContainer.h"

#include <set>
#include <sstream>

#include "ZlTestSupport/Wait.h"

namespace ZlTest {

namespace {

const char* const sessionScript = R"sh(#!/bin/sh
# The programs of an X11 session: Xvfb on display :$1 with a fresh cookie of this user.
export DISPLAY=:$1 XAUTHORITY="$HOME/.Xauthority"
rm -f "$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')" 2>/dev/null
Xvfb "$DISPLAY" -auth "$XAUTHORITY" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
exec sleep infinity
)sh";

const char* const sessionScriptPath = "/usr/local/libexec/zl-x11-session";

// The ids `loginctl list-sessions` shows.
std::set<std::string> sessionIds(SystemdContainer& container) {
	std::set<std::string> ids;
	std::istringstream lines(container.exec({"loginctl", "list-sessions", "--no-legend"}).output);
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream fields(line);
		std::string id;
		if (fields >> id) ids.insert(id);
	}
	return ids;
}

std::string sessionProperty(SystemdContainer& container, const std::string& id, const std::string& property) {
	ContainerResult shown = container.exec({"loginctl", "show-session", id, "-p", property, "--value"});
	if (shown.exitCode != 0) return std::string();
	std::string value = shown.output;
	while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
	return value;
}

}  // namespace

std::string SystemdContainer::startSession(const std::string& user, int display, const std::string& type, int timeoutMs) {
	if (!fileExists(sessionScriptPath) && !writeFile(sessionScriptPath, sessionScript, 0755)) return std::string();
	std::set<std::string> before = sessionIds(*this);
	std::string number = std::to_string(display);
	ContainerResult started = exec({"systemd-run", "--quiet", "--collect", "--unit=zl-x11-session-" + number, "-p",
									"PAMName=login", "-p", "User=" + user, "-E", "XDG_SESSION_TYPE=" + type, "-E",
									"XDG_SEAT=seat0", sessionScriptPath, number});
	if (started.exitCode != 0) {
		error_ = "systemd-run of the session failed: " + started.output;
		return std::string();
	}
	std::string id;
	bool up = waitUntil(
		[&]() {
			if (id.empty()) {
				for (const std::string& candidate : sessionIds(*this)) {
					if (before.count(candidate) == 0 && sessionProperty(*this, candidate, "Name") == user) id = candidate;
				}
				if (id.empty()) return false;
			}
			if (sessionProperty(*this, id, "State") != "active") return false;
			// The display answers its own user with the cookie.
			return exec({"setpriv", "--reuid=" + user, "--regid=" + user, "--init-groups", "env",
						 "DISPLAY=:" + number, "XAUTHORITY=/home/" + user + "/.Xauthority", "xdpyinfo"})
					   .exitCode == 0;
		},
		timeoutMs, 20);
	if (!up) {
		error_ = "the " + type + " session of " + user + " on :" + number + " did not come up (session '" + id + "')";
		return std::string();
	}
	return id;
}

bool SystemdContainer::endSession(const std::string& sessionId, int timeoutMs) {
	ContainerResult ended = exec({"loginctl", "terminate-session", sessionId});
	if (ended.exitCode != 0) {
		error_ = "terminate-session " + sessionId + ": " + ended.output;
		return false;
	}
	if (!waitUntil([&]() { return sessionIds(*this).count(sessionId) == 0; }, timeoutMs, 20)) {
		error_ = "session " + sessionId + " is still listed";
		return false;
	}
	return true;
}

std::string SystemdContainer::activeSession() {
	ContainerResult shown = exec({"loginctl", "show-seat", "seat0", "-p", "ActiveSession", "--value"});
	std::string value = shown.exitCode == 0 ? shown.output : std::string();
	while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
	return value;
}

}  // namespace ZlTest
