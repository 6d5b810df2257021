/*
 * Finds the active X11 user session on seat0 through logind and /proc, and kills registered
 * processes once their login session closes. The lookup fills one GraphicalSession in steps:
 * logind gives the id and user, the password database the account, and process environments the
 * cookie and, if logind has none, the display. The killing is done by one background thread, which
 * shares a mutex-guarded list of session ids and pidfds with the callers that add to it.
 */
#include "os/Sessions.h"

#include <dirent.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace Zelmora {
namespace Os {

namespace {

// sd-login hands out malloc'ed strings.
std::string take(char* text) {
	std::string result = text != nullptr ? text : "";
	std::free(text);
	return result;
}

// NUL-separated entries of /proc/PID/FILE (environ, cmdline).
std::vector<std::string> procList(int pid, const char* file) {
	// An unreadable file or a process that has gone gives an empty list. Empty arguments are kept,
	// so positions in a command line stay true.
	std::vector<std::string> entries;
	std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
	std::string entry;
	while (std::getline(in, entry, '\0')) entries.push_back(entry);
	return entries;
}

bool processOwner(int pid, unsigned& uid) {
	struct stat info;
	if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) return false;
	uid = info.st_uid;
	return true;
}

// A cookie is taken only from a plain file of the session's user or of root (a display
// manager's), never through a link.
bool trustedCookie(const std::string& path, unsigned uid) {
	struct stat info;
	if (path.empty() || path[0] != '/' || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
	return info.st_uid == uid || info.st_uid == 0;
}

// ":5", ":5.0" and "unix:5" name display 5.
std::string displayNumber(const std::string& display) {
	// The last colon counts, and the screen after the dot is dropped: "unix:5.0" gives "5.0" and
	// then "5".
	size_t colon = display.rfind(':');
	if (colon == std::string::npos) return std::string();
	std::string number = display.substr(colon + 1);
	return number.substr(0, number.find('.'));
}

// The -auth file of the X server that serves the display (how display managers start it).
std::string xServerCookie(const std::string& display, unsigned uid) {
	std::string number = displayNumber(display);
	if (number.empty()) return std::string();
	for (int pid : processIds()) {
		std::vector<std::string> command = procList(pid, "cmdline");
		bool serves = false;
		std::string cookie;
		for (size_t i = 1; i < command.size(); ++i) {
			// number is not empty, so a match proves the argument has a colon and character 0 can
			// be read. The second test wants the bare ":5" form, not "unix:5".
			if (displayNumber(command[i]) == number && command[i][0] == ':') serves = true;
			if (command[i] == "-auth" && i + 1 < command.size()) cookie = command[i + 1];
		}
		if (serves && trustedCookie(cookie, uid)) return cookie;
	}
	return std::string();
}

// Display and cookie from the environment of the session's own processes (the user's
// first), then the X server's -auth file.
void readSessionDisplay(GraphicalSession& session) {
	// processIds() is sorted by pid, so two lists are needed to put the user's processes ahead of
	// the others.
	std::vector<int> own, others;
	for (int pid : processIds()) {
		char* id = nullptr;
		if (sd_pid_get_session(pid, &id) < 0) continue;
		if (take(id) != session.id) continue;
		unsigned uid = 0;
		if (!processOwner(pid, uid)) continue;
		(uid == session.uid ? own : others).push_back(pid);
	}
	own.insert(own.end(), others.begin(), others.end());
	for (int pid : own) {
		std::map<std::string, std::string> variables = processEnvironment(pid);
		auto display = variables.find("DISPLAY");
		// The first DISPLAY found is kept when logind gave none. Later processes must match it as
		// text, so ":0" and ":0.0" differ; one without DISPLAY may still supply the cookie.
		if (session.display.empty() && display != variables.end()) session.display = display->second;
		if (session.display.empty() || (display != variables.end() && display->second != session.display)) continue;
		auto cookie = variables.find("XAUTHORITY");
		if (cookie != variables.end() && trustedCookie(cookie->second, session.uid)) {
			session.xauthority = cookie->second;
			return;
		}
	}
	if (!session.display.empty()) {
		// Without a home the path would be "/.Xauthority", hence the empty test. If the X server's
		// command line yields no cookie either, xauthority stays empty.
		std::string home = session.home + "/.Xauthority";
		if (!session.home.empty() && trustedCookie(home, session.uid)) session.xauthority = home;
		else session.xauthority = xServerCookie(session.display, session.uid);
	}
}

// A pidfd keeps naming the same process, so the signal cannot hit a later one that reuses the pid.
int sendSignal(int pidfd, int signal) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

// Callers append entries under mutex_; the single thread polls them and is the only one to close
// and remove them.
class SessionWatch {
public:
	static SessionWatch& instance() {
		// Never destroyed: its thread may still wait while the process exits.
		static SessionWatch* watch = new SessionWatch();
		return *watch;
	}

	void add(const std::string& session, int pidfd) {
		{
			std::lock_guard<std::mutex> lock(mutex_);
			entries_.push_back(Entry{session, pidfd});
		}
		// The entry is in the list before the wake, so the check that follows sees it.
		uint64_t one = 1;
		(void)!::write(wake_, &one, sizeof(one));
	}

private:
	struct Entry {
		std::string session;
		int pidfd;
	};

	SessionWatch() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { std::thread([this]() { run(); }).detach(); }

	void run() {
		sd_login_monitor* monitor = nullptr;
		if (sd_login_monitor_new("session", &monitor) < 0) monitor = nullptr;
		for (;;) {
			std::vector<pollfd> fds;
			fds.push_back(pollfd{wake_, POLLIN, 0});
			if (monitor != nullptr) fds.push_back(pollfd{sd_login_monitor_get_fd(monitor), static_cast<short>(sd_login_monitor_get_events(monitor)), 0});
			std::vector<Entry> entries;
			{
				// The copy lets poll wait without the lock, so add() is not held up. Its
				// descriptors stay open meanwhile, since check() closes them on this same thread.
				std::lock_guard<std::mutex> lock(mutex_);
				entries = entries_;
			}
			for (const Entry& entry : entries) fds.push_back(pollfd{entry.pidfd, POLLIN, 0});
			// logind's change notices wake the loop; the timeout covers a monitor that could not be made.
			::poll(fds.data(), fds.size(), 1000);
			// Reading resets the counter; otherwise poll would keep returning at once. The eventfd
			// is non-blocking, so this does not stall when nothing was added.
			uint64_t count = 0;
			(void)!::read(wake_, &count, sizeof(count));
			if (monitor != nullptr) sd_login_monitor_flush(monitor);
			check();
		}
	}

	void check() {
		std::lock_guard<std::mutex> lock(mutex_);
		for (auto entry = entries_.begin(); entry != entries_.end();) {
			// A pidfd turns readable when its process ends; the zero timeout only asks. Such an
			// entry is dropped without a signal.
			pollfd ended{entry->pidfd, POLLIN, 0};
			bool gone = ::poll(&ended, 1, 0) > 0;
			if (!gone && !sessionOpen(entry->session)) {
				sendSignal(entry->pidfd, SIGKILL);
				gone = true;
			}
			if (gone) {
				::close(entry->pidfd);
				entry = entries_.erase(entry);
			} else {
				++entry;
			}
		}
	}

	std::mutex mutex_;
	std::vector<Entry> entries_;
	int wake_;
};

}  // namespace

std::vector<int> processIds() {
	std::vector<int> pids;
	if (DIR* folder = ::opendir("/proc")) {
		while (dirent* entry = ::readdir(folder)) {
			char* end = nullptr;
			long pid = std::strtol(entry->d_name, &end, 10);
			// The whole name must be a number: "1234" passes, "self" and "12a" do not.
			if (end != entry->d_name && *end == '\0' && pid > 0) pids.push_back(static_cast<int>(pid));
		}
		::closedir(folder);
	}
	std::sort(pids.begin(), pids.end());
	return pids;
}

std::map<std::string, std::string> processEnvironment(int pid) {
	std::map<std::string, std::string> variables;
	for (const std::string& entry : procList(pid, "environ")) {
		size_t equals = entry.find('=');
		// Splits at the first '=', so "A=b=c" gives A the value "b=c". emplace keeps the first of
		// duplicate names.
		if (equals != std::string::npos && equals > 0) variables.emplace(entry.substr(0, equals), entry.substr(equals + 1));
	}
	return variables;
}

bool logindRunning() {
	struct stat info;
	return sd_booted() > 0 && ::stat("/run/systemd/seats", &info) == 0 && S_ISDIR(info.st_mode);
}

// On false, why holds the reason and session may be partly filled; on true, why is untouched.
bool activeGraphicalSession(GraphicalSession& session, std::string& why) {
	session = GraphicalSession();
	char* id = nullptr;
	uid_t uid = 0;
	if (sd_seat_get_active("seat0", &id, &uid) < 0 || id == nullptr) {
		std::free(id);
		why = "seat0 has no active session";
		return false;
	}
	session.id = take(id);
	session.uid = uid;
	if (!sessionOpen(session.id) || sd_session_is_active(session.id.c_str()) <= 0) {
		why = "session " + session.id + " of seat0 is not active";
		return false;
	}
	char* text = nullptr;
	std::string sessionClass = sd_session_get_class(session.id.c_str(), &text) >= 0 ? take(text) : "";
	if (sessionClass != "user") {
		why = "the active session " + session.id + " of seat0 is of class '" + sessionClass + "', not a user's";
		return false;
	}
	text = nullptr;
	std::string type = sd_session_get_type(session.id.c_str(), &text) >= 0 ? take(text) : "";
	if (type != "x11") {
		why = "the active session " + session.id + " of seat0 is a" + (type == "wayland" ? " Wayland" : " '" + type + "'") +
			  " session; only X11 sessions are served";
		return false;
	}
	if (passwd* account = ::getpwuid(uid)) {
		session.user = account->pw_name;
		session.home = account->pw_dir;
		session.gid = account->pw_gid;
	} else {
		why = "the user " + std::to_string(uid) + " of session " + session.id + " is unknown";
		return false;
	}
	text = nullptr;
	// logind may know no display; that is not yet a failure, as readSessionDisplay looks for one
	// in the processes.
	if (sd_session_get_display(session.id.c_str(), &text) >= 0) session.display = take(text);
	readSessionDisplay(session);
	if (session.display.empty()) {
		why = "the active session " + session.id + " of seat0 has no X display";
		return false;
	}
	std::string runtime = "/run/user/" + std::to_string(uid);
	struct stat info;
	// Optional: unless this is a real folder owned by the user, runtimeDir stays empty and
	// environment() leaves it out.
	if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid) session.runtimeDir = runtime;
	return true;
}

bool sessionOpen(const std::string& id) {
	char* state = nullptr;
	// A failed query counts as closed, which makes check() kill the process watched for that
	// session.
	if (sd_session_get_state(id.c_str(), &state) < 0) return false;
	return take(state) != "closing";
}

void endWithSession(const std::string& sessionId, int pidfd) {
	// A failed pidfd_open in endWithOwnSession ends here. Otherwise the watch takes over the
	// descriptor and closes it.
	if (pidfd < 0) return;
	SessionWatch::instance().add(sessionId, pidfd);
}

void endWithOwnSession() {
	const char* id = std::getenv("XDG_SESSION_ID");
	// Outside a logind session, or in one already closing, nothing is registered; a closed session
	// would get this process killed on the next check.
	if (id == nullptr || *id == '\0' || !logindRunning() || !sessionOpen(id)) return;
	endWithSession(id, static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0)));
}

}  // namespace Os
}  // namespace Zelmora
