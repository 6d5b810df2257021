#include "VirtualScreenProcess_p.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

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

std::map<std::string, std::string> environmentOf(int pid) {
	std::map<std::string, std::string> variables;
	std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
	std::string entry;
	while (std::getline(file, entry, '\0')) {
		size_t equals = entry.find('=');
		if (equals != std::string::npos && equals > 0) variables[entry.substr(0, equals)] = entry.substr(equals + 1);
	}
	return variables;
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

bool ownSession() {
	const char* display = std::getenv("DISPLAY");
	return display != nullptr && displayIsUp(display);
}

bool activeUserSession(std::vector<std::string>& environment) {
	std::vector<int> pids;
	if (DIR* folder = ::opendir("/proc")) {
		while (dirent* entry = ::readdir(folder)) {
			char* end = nullptr;
			long pid = std::strtol(entry->d_name, &end, 10);
			if (end != entry->d_name && *end == '\0' && pid > 0 && pid != ::getpid()) pids.push_back(static_cast<int>(pid));
		}
		::closedir(folder);
	}
	std::sort(pids.begin(), pids.end());
	for (int pid : pids) {
		std::map<std::string, std::string> variables = environmentOf(pid);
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

std::shared_ptr<Process> launch(const std::string& executable, const std::vector<std::string>& arguments,
								const std::vector<std::string>& environment, bool inJob) {
	Process::Options options;
	options.newProcessGroup = true;
	options.environment = environment;
	// What a service starts into the session is no service itself.
	options.environment.push_back("ZL_SERVICE_NAME=");
	if (!inJob) return Process::createProcess(executable, arguments, true, false, &options);
	options.killWithParent = true;
	return jobLauncher().launch(executable, arguments, options);
}

}  // namespace detail
}  // namespace Muralon
}  // namespace Zelmora
