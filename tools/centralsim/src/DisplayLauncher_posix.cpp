/*
 * Starts a child with fork and exec, its output appended to a log file, and later ends and reaps
 * it by process id. ended() does the non-blocking reaping and stop() builds on it. Once either has
 * reaped a process, its id must not be used again, since the system may give it to another one.
 */
#include "DisplayLauncher.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CentralSim {

int DisplayLauncher::start(const std::string& executable, const std::vector<std::string>& arguments,
						   const std::string& logFile, std::string& error) {
	// Close-on-exec drops this descriptor in the new program; the copies dup2 makes on 1 and 2 do
	// not inherit the flag and stay open.
	int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (log < 0) {
		error = "cannot open " + logFile + ": " + std::strerror(errno);
		return -1;
	}
	std::vector<std::string> texts;
	texts.push_back(executable);
	texts.insert(texts.end(), arguments.begin(), arguments.end());
	std::vector<char*> argv;
	// The pointers lead into texts, which must not change until exec. All allocation is done
	// before the fork.
	for (std::string& text : texts) argv.push_back(&text[0]);
	argv.push_back(nullptr);
	pid_t parent = ::getpid();

	pid_t pid = ::fork();
	if (pid < 0) {
		error = std::string("fork: ") + std::strerror(errno);
		::close(log);
		return -1;
	}
	if (pid == 0) {
		// Only async-signal-safe calls from here to exec.
		::setpgid(0, 0);
		::prctl(PR_SET_PDEATHSIG, SIGKILL);
		// If the parent died before prctl took effect, no death signal would ever come; a changed
		// parent id shows that case.
		if (::getppid() != parent) ::_exit(127);
		sigset_t none;
		sigemptyset(&none);
		::sigprocmask(SIG_SETMASK, &none, nullptr);
		int input = ::open("/dev/null", O_RDONLY);
		if (input >= 0) ::dup2(input, 0);
		::dup2(log, 1);
		::dup2(log, 2);
		::execv(executable.c_str(), argv.data());
		::_exit(127);
	}
	::close(log);
	return pid;
}

void DisplayLauncher::kill(int pid) {
	// Zero or a negative id would make the system call address whole groups, the simulator's own
	// among them.
	if (pid <= 0) return;
	::kill(-pid, SIGKILL);
	::kill(pid, SIGKILL);
}

void DisplayLauncher::stop(int pid, int graceMs) {
	if (pid <= 0) return;
	int status = 0;
	if (ended(pid, status)) return;
	::kill(pid, SIGTERM);
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
	while (std::chrono::steady_clock::now() < deadline) {
		if (ended(pid, status)) return;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	// This is the member function, so what is left of the group dies too; the blocking wait then
	// reaps the child.
	kill(pid);
	::waitpid(pid, &status, 0);
}

bool DisplayLauncher::ended(int pid, int& status) {
	int raw = 0;
	pid_t done = ::waitpid(pid, &raw, WNOHANG);
	if (done == 0) return false;
	// waitpid fails when there is no such child, for example because it was reaped before; that
	// counts as ended, with status -1.
	if (done < 0) {
		status = -1;
		return true;
	}
	// Exit code 3 gives 3; an end by SIGKILL, signal 9, gives 137.
	status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
	return true;
}

}  // namespace CentralSim
