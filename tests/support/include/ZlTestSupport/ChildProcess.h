// A child program started by a test: output to a file, exit awaited against a
// deadline, ended (SIGTERM, then SIGKILL) when the object goes away. Every child is
// recorded; children still running at exit are killed, and a child also dies with
// the thread that started it (so a crashed test leaves nothing behind).
#pragma once

#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace ZlTest {

class ChildProcess {
public:
	ChildProcess() {}
	~ChildProcess();
	ChildProcess(const ChildProcess&) = delete;
	ChildProcess& operator=(const ChildProcess&) = delete;

	// Starts program (a path, or a name looked up in PATH) with args. stdout and stderr
	// are appended to outputPath, or dropped when it is empty. env adds or replaces
	// variables. False, with error(), when it could not be started.
	bool start(const std::string& program, const std::vector<std::string>& args, const std::string& outputPath = std::string(),
			   const std::vector<std::pair<std::string, std::string>>& env = {});

	bool running();
	// True once the child ended within timeoutMs; exitCode is its exit status, or 128 +
	// the signal that ended it.
	bool waitExit(int timeoutMs, int& exitCode);
	// Sends sig, waits up to graceMs, then kills; returns the exit code as waitExit
	// gives it (-1 when nothing was running).
	int stop(int sig = SIGTERM, int graceMs = 5000);
	bool signal(int sig);

	int pid() const { return pid_; }
	const std::string& error() const { return error_; }

	// Every child this process started, in order.
	static std::vector<int> startedPids();
	// True while a process with that id exists (not yet reaped).
	static bool exists(int pid);

private:
	int pid_ = -1;
	bool exited_ = false;
	int exitCode_ = -1;
	std::string error_;
};

// Runs program to its end with a deadline. Returns its exit code, or -1 when it could
// not be started or had to be killed at the deadline. output receives stdout and stderr.
int runProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs, std::string* output = nullptr,
			   const std::vector<std::pair<std::string, std::string>>& env = {});

}  // namespace ZlTest
