// The lifecycle helper's path and a child whose output is read while it runs: a pipe
// nobody drains until asked, or a pseudo-terminal that also takes typed input.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ZlTestSupport/Wait.h"

extern char** environ;

namespace LifecycleTest {

inline const char* helperPath() { return LIFECYCLE_HELPER; }

inline bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

struct ChildOptions {
	std::vector<std::string> environment;  // "NAME=value" added to ours
	bool terminal = false;                 // a new session on a pseudo-terminal instead of a pipe
};

// The helper started with arguments, standard output and error on a pipe or a
// pseudo-terminal; killed and reaped on destruction if still running.
class Child {
public:
	Child(const std::vector<std::string>& arguments, const ChildOptions& options = ChildOptions()) {
		std::vector<std::string> env;
		for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
		for (const std::string& added : options.environment) env.push_back(added);
		std::vector<char*> argv;
		std::string program = helperPath();
		argv.push_back(&program[0]);
		std::vector<std::string> args = arguments;
		for (std::string& a : args) argv.push_back(&a[0]);
		argv.push_back(nullptr);
		std::vector<char*> envp;
		for (std::string& e : env) envp.push_back(&e[0]);
		envp.push_back(nullptr);

		int outputPipe[2] = {-1, -1};
		int terminalSide = -1;
		if (options.terminal) {
			if (::openpty(&outputFd_, &terminalSide, nullptr, nullptr, nullptr) != 0) return;
			::fcntl(outputFd_, F_SETFD, FD_CLOEXEC);
			::fcntl(terminalSide, F_SETFD, FD_CLOEXEC);
		} else {
			if (::pipe2(outputPipe, O_CLOEXEC) != 0) return;
			outputFd_ = outputPipe[0];
		}
		int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
		pid_ = ::fork();
		if (pid_ == 0) {
			if (options.terminal) {
				::setsid();
				::ioctl(terminalSide, TIOCSCTTY, 0);
				::dup2(terminalSide, 0);
				::dup2(terminalSide, 1);
				::dup2(terminalSide, 2);
			} else {
				::dup2(devNull, 0);
				::dup2(outputPipe[1], 1);
				::dup2(outputPipe[1], 2);
			}
			::execve(argv[0], argv.data(), envp.data());
			::_exit(127);
		}
		::close(devNull);
		if (terminalSide >= 0) ::close(terminalSide);
		if (outputPipe[1] >= 0) ::close(outputPipe[1]);
	}
	~Child() {
		if (running()) {
			::kill(pid_, SIGKILL);
			int ignored;
			::waitpid(pid_, &ignored, 0);
		}
		if (outputFd_ >= 0) ::close(outputFd_);
	}
	Child(const Child&) = delete;
	Child& operator=(const Child&) = delete;

	pid_t pid() const { return pid_; }
	bool running() const { return pid_ > 0 && !reaped_; }

	// Waits up to timeoutMs for the child to end; false if it still runs.
	bool wait(int timeoutMs = 5000) {
		if (!running()) return reaped_;
		bool ended = ZlTest::waitUntil(
			[&] {
				drainOutput();
				return ::waitpid(pid_, &status_, WNOHANG) == pid_;
			},
			timeoutMs, 5);
		if (ended) reaped_ = true;
		drainOutput();
		return ended;
	}
	bool exitedWith(int code) const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code; }
	std::string describeStatus() const {
		if (!reaped_) return "still running";
		if (WIFEXITED(status_)) return "exit code " + std::to_string(WEXITSTATUS(status_));
		if (WIFSIGNALED(status_)) return std::string("signal ") + ::strsignal(WTERMSIG(status_));
		return "status " + std::to_string(status_);
	}

	void signal(int signalNumber) { ::kill(pid_, signalNumber); }

	// Output captured so far, read without blocking.
	const std::string& output() {
		drainOutput();
		return output_;
	}
	bool waitForOutput(const std::string& part, int timeoutMs = 5000) {
		return ZlTest::waitUntil([&] { return output().find(part) != std::string::npos; }, timeoutMs, 5);
	}
	void writeInput(const std::string& text) {
		if (outputFd_ >= 0) {
			ssize_t ignored = ::write(outputFd_, text.data(), text.size());
			(void)ignored;
		}
	}

private:
	void drainOutput() {
		while (outputFd_ >= 0) {
			pollfd ready{outputFd_, POLLIN, 0};
			if (::poll(&ready, 1, 0) <= 0 || (ready.revents & POLLIN) == 0) return;
			char bytes[4096];
			ssize_t count = ::read(outputFd_, bytes, sizeof(bytes));
			if (count <= 0) return;
			output_.append(bytes, static_cast<size_t>(count));
		}
	}

	pid_t pid_ = -1;
	int status_ = 0;
	bool reaped_ = false;
	int outputFd_ = -1;
	std::string output_;
};

}  // namespace LifecycleTest
