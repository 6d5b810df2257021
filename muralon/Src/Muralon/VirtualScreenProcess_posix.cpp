#include "VirtualScreenProcess_p.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "Base/Log.h"
#include "os/Sessions.h"

namespace Zelmora {
namespace Muralon {
namespace detail {

using Public::Plinth::Process;

namespace {

// A display named ":N", ":N.S" or "unix:N" is up while its socket exists; a display on
// another host is taken as it is.
bool displayIsUp(const std::string& display) {
	size_t colon = display.rfind(':');
	if (display.empty() || colon == std::string::npos || colon + 1 >= display.size()) return false;
	std::string host = display.substr(0, colon);
	std::string number = display.substr(colon + 1);
	number = number.substr(0, number.find('.'));
	if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
		return false;
	if (!host.empty() && host != "unix") return true;
	struct stat info;
	return ::stat(("/tmp/.X11-unix/X" + number).c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool ownedBy(const std::string& path, uid_t owner, bool folder) {
	struct stat info;
	if (::lstat(path.c_str(), &info) != 0 || info.st_uid != owner) return false;
	return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// Starts job children from one thread that lives as long as the process: the kernel
// sends a child's parent-death signal when the thread that forked it ends.
class JobLauncher {
public:
	JobLauncher() : thread_([this]() { run(); }) {}
	~JobLauncher() {
		{
			std::lock_guard<std::mutex> lock(mutex_);
			stopping_ = true;
		}
		wake_.notify_all();
		thread_.join();
	}

	std::shared_ptr<Process> launch(const std::string& executable, const std::vector<std::string>& arguments,
									const Process::Options& options) {
		auto task = std::make_shared<std::packaged_task<std::shared_ptr<Process>()>>(
			[executable, arguments, options]() { return Process::createProcess(executable, arguments, true, false, &options); });
		std::future<std::shared_ptr<Process>> result = task->get_future();
		{
			std::lock_guard<std::mutex> lock(mutex_);
			if (stopping_) return std::shared_ptr<Process>();
			tasks_.push_back([task]() { (*task)(); });
		}
		wake_.notify_one();
		return result.get();
	}

private:
	void run() {
		std::unique_lock<std::mutex> lock(mutex_);
		for (;;) {
			wake_.wait(lock, [this]() { return stopping_ || !tasks_.empty(); });
			if (tasks_.empty()) return;
			std::function<void()> task = std::move(tasks_.front());
			tasks_.pop_front();
			lock.unlock();
			task();
			lock.lock();
		}
	}

	std::mutex mutex_;
	std::condition_variable wake_;
	std::deque<std::function<void()>> tasks_;
	bool stopping_ = false;
	std::thread thread_;
};

JobLauncher& jobLauncher() {
	static JobLauncher launcher;
	return launcher;
}

}  // namespace

namespace {

// The watchdog asks every few seconds: each reason is logged once, when it changes.
void logNoSession(const std::string& why) {
	static std::mutex mutex;
	static std::string last;
	std::lock_guard<std::mutex> lock(mutex);
	if (why == last) return;
	last = why;
	// An empty reason: a session is there again; the next lack of one is told anew.
	if (why.empty()) return;
	Public::Plinth::logPrint(Public::Plinth::LOG_Level_WARN, __FILE__, "sessionLaunch", __LINE__,
							 "nothing is started into a session: %s", why);
}

bool logindSession(SessionLaunch& launch, bool asUser) {
	Os::GraphicalSession session;
	std::string why;
	if (!Os::activeGraphicalSession(session, why)) {
		logNoSession(why);
		return false;
	}
	logNoSession(std::string());
	launch.environment = asUser ? session.userEnvironment() : session.environment();
	launch.sessionId = session.id;
	launch.uid = session.uid;
	launch.gid = session.gid;
	launch.asUser = asUser;
	return true;
}

// Today's way where logind does not keep the sessions: the first process with a live display.
bool firstProcessWithDisplay(std::vector<std::string>& environment) {
	for (int pid : Os::processIds()) {
		if (pid == ::getpid()) continue;
		std::map<std::string, std::string> variables = Os::processEnvironment(pid);
		auto display = variables.find("DISPLAY");
		if (display == variables.end() || !displayIsUp(display->second)) continue;
		struct stat info;
		if (::stat(("/proc/" + std::to_string(pid)).c_str(), &info) != 0) continue;
		// Only what belongs to that process's own account is handed on to our child.
		environment = {"DISPLAY=" + display->second};
		auto authority = variables.find("XAUTHORITY");
		if (authority != variables.end() && ownedBy(authority->second, info.st_uid, false))
			environment.push_back("XAUTHORITY=" + authority->second);
		auto runtime = variables.find("XDG_RUNTIME_DIR");
		if (runtime != variables.end() && ownedBy(runtime->second, info.st_uid, true))
			environment.push_back("XDG_RUNTIME_DIR=" + runtime->second);
		return true;
	}
	return false;
}

}  // namespace

bool consoleSession(SessionLaunch& session) {
	if (!Os::logindRunning()) {
		// The child inherits this process's own display.
		const char* display = std::getenv("DISPLAY");
		return display != nullptr && displayIsUp(display);
	}
	// Only root's child runs as root in another account's session.
	if (::geteuid() != 0) return false;
	return logindSession(session, false);
}

bool activeUserSession(SessionLaunch& session) {
	if (!Os::logindRunning()) return firstProcessWithDisplay(session.environment);
	if (!logindSession(session, true)) return false;
	if (::geteuid() == 0) return true;
	// An ordinary account starts children only as itself.
	session.asUser = false;
	return ::geteuid() == session.uid;
}

bool sessionlessLaunchAllowed() {
	if (!Os::logindRunning()) return true;
	Os::GraphicalSession session;
	std::string why;
	return Os::activeGraphicalSession(session, why);
}

std::shared_ptr<Process> launch(const std::string& executable, const std::vector<std::string>& arguments,
								const SessionLaunch& session, bool inJob) {
	Process::Options options;
	options.newProcessGroup = true;
	options.environment = session.environment;
	// What a service starts into the session is no service itself.
	options.environment.push_back("ZL_SERVICE_NAME=");
	options.environment.push_back("NOTIFY_SOCKET=");
	std::string program = executable;
	std::vector<std::string> programArguments = arguments;
	if (session.asUser) {
		// setpriv changes the account and then execs the program in the same process; the
		// parent-death signal is set again after the change, which clears it.
		program = "/usr/bin/setpriv";
		programArguments = {"--reuid=" + std::to_string(session.uid), "--regid=" + std::to_string(session.gid),
							"--init-groups"};
		if (inJob) programArguments.push_back("--pdeathsig=KILL");
		programArguments.push_back("--");
		programArguments.push_back(executable);
		programArguments.insert(programArguments.end(), arguments.begin(), arguments.end());
	}
	std::shared_ptr<Process> started;
	if (!inJob) {
		started = Process::createProcess(program, programArguments, true, false, &options);
	} else {
		options.killWithParent = true;
		started = jobLauncher().launch(program, programArguments, options);
	}
	// The os layer ends the child with its session, as a log-off ends a session's processes.
	if (started && !session.sessionId.empty()) Os::endWithSession(session.sessionId, started->duplicateHandle());
	return started;
}

}  // namespace detail
}  // namespace Muralon
}  // namespace Zelmora
