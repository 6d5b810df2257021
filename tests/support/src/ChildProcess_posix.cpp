/*
 * Runs child programs for tests with fork and execve and makes sure they end. start() prepares
 * arguments, environment and descriptors, forks and records the process id in a registry shared by
 * the whole program. running() polls and reaps the child, and waitExit(), signal() and stop() are
 * built on it, so the exit code is stored in one place. An exit handler kills whatever the
 * registry still lists as alive, and runProgram() wraps one complete run.
 */
#include "ZlTestSupport/ChildProcess.h"

#include "ZlTestSupport/TempDir.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ZlTest {

namespace {

// The mutex guards both collections. started only grows; alive holds ids not yet reaped, because
// the kernel may give a reaped id to an unrelated process.
struct Registry {
	std::mutex mutex;
	std::vector<int> started;
	std::set<int> alive;
};

Registry& registry() {
	static Registry* instance = new Registry;  // used from the exit handler too
	return *instance;
}

// Children still running when the test program exits are not left behind.
void killLeftovers() {
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	// SIGKILL cannot be caught or ignored, so the blocking wait after it is expected to be short.
	for (int pid : r.alive) {
		kill(pid, SIGKILL);
		waitpid(pid, nullptr, 0);
	}
	r.alive.clear();
}

void recordStart(int pid) {
	static std::once_flag once;
	std::call_once(once, [] { std::atexit(killLeftovers); });
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	r.started.push_back(pid);
	r.alive.insert(pid);
}

void recordEnd(int pid) {
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	r.alive.erase(pid);
}

// A name with a slash is returned unchecked, and start() tests it; a bare name gives the first
// executable match, or an empty string. Empty entries are skipped, so "/bin::/sbin" searches two
// folders.
std::string findProgram(const std::string& program) {
	if (program.find('/') != std::string::npos) return program;
	const char* path = std::getenv("PATH");
	std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
	// Debian puts nats-server in sbin, which a plain user's PATH may lack.
	dirs += ":/usr/local/sbin:/usr/sbin:/sbin";
	size_t start = 0;
	while (start <= dirs.size()) {
		size_t colon = dirs.find(':', start);
		std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
		if (!dir.empty()) {
			std::string candidate = dir + "/" + program;
			if (access(candidate.c_str(), X_OK) == 0) return candidate;
		}
		if (colon == std::string::npos) break;
		start = colon + 1;
	}
	return std::string();
}

// Exit status 3 gives 3 and death by SIGKILL gives 128 + 9 = 137, the same number as a program
// that exits with 137 itself.
int decodeStatus(int status) {
	if (WIFEXITED(status)) return WEXITSTATUS(status);
	if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
	return -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
	if (pid_ > 0 && !exited_) stop(SIGTERM, 3000);
}

bool ChildProcess::start(const std::string& program, const std::vector<std::string>& args, const std::string& outputPath,
						 const std::vector<std::pair<std::string, std::string>>& env) {
	// exited_ changes only when running() reaps the child, so before reusing the object, see the
	// end through running(), waitExit() or stop().
	if (pid_ > 0 && !exited_) {
		error_ = "already running";
		return false;
	}
	std::string path = findProgram(program);
	if (path.empty() || access(path.c_str(), X_OK) != 0) {
		error_ = "cannot find program " + program;
		return false;
	}
	// Everything the child needs is prepared before fork: after it, only calls that
	// are safe in a copy of a multi-threaded process.
	std::vector<std::string> argStore;
	argStore.push_back(path);
	argStore.insert(argStore.end(), args.begin(), args.end());
	std::vector<char*> argv;
	// These pointers lead into argStore's strings, so argStore must not change from here until
	// execve.
	for (std::string& arg : argStore) argv.push_back(&arg[0]);
	argv.push_back(nullptr);

	std::vector<std::string> envStore;
	for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
		std::string text = *entry;
		// The comparison includes the equals sign: an extra HOME replaces "HOME=/x" but leaves
		// "HOMEDIR=/x" alone.
		bool replaced = false;
		for (const auto& extra : env)
			if (text.compare(0, extra.first.size() + 1, extra.first + "=") == 0) replaced = true;
		if (!replaced) envStore.push_back(text);
	}
	for (const auto& extra : env) envStore.push_back(extra.first + "=" + extra.second);
	std::vector<char*> envp;
	for (std::string& entry : envStore) envp.push_back(&entry[0]);
	envp.push_back(nullptr);

	// Close-on-exec keeps these descriptors out of programs that other threads start meanwhile;
	// the copies dup2 makes for the child do not carry the flag.
	int out = outputPath.empty() ? open("/dev/null", O_WRONLY | O_CLOEXEC)
								 : open(outputPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
	if (out < 0 || in < 0) {
		error_ = "cannot open " + (outputPath.empty() ? std::string("/dev/null") : outputPath) + ": " + std::strerror(errno);
		if (out >= 0) close(out);
		if (in >= 0) close(in);
		return false;
	}
	pid_t parent = getpid();
	pid_t pid = fork();
	if (pid == 0) {
		prctl(PR_SET_PDEATHSIG, SIGKILL);
		// If the parent died before prctl took effect, no death signal would come; a changed
		// parent id reveals that.
		if (getppid() != parent) _exit(127);
		sigset_t all;
		sigemptyset(&all);
		// Blocked and ignored signals are inherited through execve, so without this reset the
		// child might never react to the SIGTERM from stop().
		sigprocmask(SIG_SETMASK, &all, nullptr);
		::signal(SIGINT, SIG_DFL);
		::signal(SIGTERM, SIG_DFL);
		::signal(SIGPIPE, SIG_DFL);
		dup2(in, 0);
		dup2(out, 1);
		dup2(out, 2);
		execve(argv[0], argv.data(), envp.data());
		// Reached only when execve fails; start() still returns true in the parent, and the
		// failure appears as exit code 127. _exit skips the exit handlers, which would otherwise
		// kill the siblings listed in the child's copy of the registry.
		_exit(127);
	}
	// Saved first because close() may overwrite errno.
	int forkError = errno;
	close(out);
	close(in);
	if (pid < 0) {
		error_ = std::string("fork: ") + std::strerror(forkError);
		return false;
	}
	pid_ = pid;
	exited_ = false;
	exitCode_ = -1;
	error_.clear();
	recordStart(pid);
	return true;
}

bool ChildProcess::running() {
	if (pid_ <= 0 || exited_) return false;
	int status = 0;
	pid_t done = waitpid(pid_, &status, WNOHANG);
	if (done == pid_) {
		exited_ = true;
		exitCode_ = decodeStatus(status);
		recordEnd(pid_);
		return false;
	}
	return true;
}

// The child is polled before the deadline is checked, so even a timeout of 0 looks once. With no
// child ever started, the result is false and exitCode becomes -1.
bool ChildProcess::waitExit(int timeoutMs, int& exitCode) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (running()) {
		if (std::chrono::steady_clock::now() >= deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	exitCode = exitCode_;
	return pid_ > 0;
}

bool ChildProcess::signal(int sig) { return running() && kill(pid_, sig) == 0; }

// A child that has already ended gets no signal and its stored code is returned. The code stays -1
// if the child is not reaped within 10 s of SIGKILL.
int ChildProcess::stop(int sig, int graceMs) {
	if (pid_ <= 0) return -1;
	int code = -1;
	if (!running()) return exitCode_;
	kill(pid_, sig);
	if (waitExit(graceMs, code)) return code;
	kill(pid_, SIGKILL);
	waitExit(10000, code);
	return code;
}

std::vector<int> ChildProcess::startedPids() {
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	return r.started;
}

// Signal 0 only tests for the process. Any error but ESRCH, such as missing permission, means it
// exists; ids of 0 or below would address process groups.
bool ChildProcess::exists(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

int runProgram(const std::string& program, const std::vector<std::string>& args, int timeoutMs, std::string* output,
			   const std::vector<std::pair<std::string, std::string>>& env) {
	// Declared before the child, so it is destroyed after it: the child is ended before its output
	// folder is removed.
	TempDir dir("zlrun");
	std::string outputPath = dir.file("output.txt");
	ChildProcess child;
	if (!child.start(program, args, outputPath, env)) {
		if (output != nullptr) *output = child.error();
		return -1;
	}
	int code = -1;
	bool ended = child.waitExit(timeoutMs, code);
	if (!ended) child.stop(SIGKILL, 1000);
	// Read after the child was stopped, so a run cut off at the deadline still hands over what it
	// had written.
	if (output != nullptr) *output = readTextFile(outputPath);
	return ended ? code : -1;
}

}  // namespace ZlTest
