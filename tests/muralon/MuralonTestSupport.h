// Temporary folders, deadline polling and helper processes for the client tests.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A fresh folder per test, removed with its contents afterwards.
class TempFolder {
public:
	TempFolder() {
		const char* base = std::getenv("TMPDIR");
		std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/muralontest.XXXXXX";
		if (::mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
	}
	~TempFolder() {
		std::error_code ignored;
		if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
	}
	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;
	const std::string& path() const { return path_; }
	std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	for (;;) {
		if (condition()) return true;
		if (std::chrono::steady_clock::now() >= deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
}

// A helper process started with arguments; killed and reaped when still running at the end.
class HelperProcess {
public:
	explicit HelperProcess(const std::vector<std::string>& arguments) {
		std::vector<char*> argv;
		for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
		argv.push_back(nullptr);
		if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
	}
	~HelperProcess() {
		if (pid_ > 0 && !reaped_) {
			::kill(pid_, SIGKILL);
			wait();
		}
	}
	HelperProcess(const HelperProcess&) = delete;
	HelperProcess& operator=(const HelperProcess&) = delete;

	bool started() const { return pid_ > 0; }
	int pid() const { return pid_; }
	void kill(int signal) { ::kill(pid_, signal); }
	// The exit code, or -1 when the process ended by a signal.
	int wait() {
		int status = 0;
		if (!reaped_ && ::waitpid(pid_, &status, 0) == pid_) {
			reaped_ = true;
			exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
		}
		return exitCode_;
	}

private:
	pid_t pid_ = -1;
	bool reaped_ = false;
	int exitCode_ = -1;
};

inline int runHelper(const std::vector<std::string>& arguments) {
	HelperProcess helper(arguments);
	return helper.started() ? helper.wait() : -1;
}
