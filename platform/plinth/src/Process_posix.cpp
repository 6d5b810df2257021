/*
 * Starts, watches, finds and kills processes on Linux. createProcess prepares a ChildPlan, forks,
 * and learns through a pipe whether exec succeeded; it then opens a process descriptor and gives a
 * duplicate to the Reaper. The reaper thread and the returned ChildProcess share a ChildState, in
 * which whichever reaps the child first leaves the exit code for the other. Lookups by name or id
 * read /proc instead and work for processes not started here.
 */
#include "Plinth/Process.h"

#include "Base/Log.h"
#include "Base/SystemTime.h"
#include "Plinth/File.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Public {
namespace Plinth {

namespace {

// Reads to the end in chunks, since files in /proc report no useful size. A file that cannot be
// opened gives an empty string, the same as an empty file.
std::string readSmallFile(const std::string& path) {
	int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) return std::string();
	std::string content;
	char chunk[4096];
	for (;;) {
		ssize_t got = ::read(fd, chunk, sizeof(chunk));
		if (got < 0 && errno == EINTR) continue;
		if (got <= 0) break;
		content.append(chunk, static_cast<size_t>(got));
	}
	::close(fd);
	return content;
}

std::string baseName(const std::string& path) {
	size_t slash = path.find_last_of('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The state letter of /proc/PID/stat ('R', 'S', 'Z', ...); 0 when unreadable.
char processState(const std::string& pidText) {
	std::string stat = readSmallFile("/proc/" + pidText + "/stat");
	// The name stands in parentheses and may itself hold spaces or ')', so the last one is
	// searched: in "42 (a) b) S 1" the state is two characters after it.
	size_t close = stat.rfind(')');
	if (close == std::string::npos || close + 2 >= stat.size()) return 0;
	return stat[close + 2];
}

// Called through syscall(): this C library's declarations lack C linkage for C++.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int signalNumber) {
	return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signalNumber, nullptr, 0));
}

// A zombie still has its /proc entry, but its program is over.
bool isEnded(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

// The executable file name of a process, else the name it was started with.
std::string processName(const std::string& pidText) {
	std::string base = "/proc/" + pidText;
	std::string exe(4096, '\0');
	// readlink adds no terminator; the returned length sets the size. It fails for kernel threads
	// and for processes this account may not inspect, which leads to the fallbacks below.
	ssize_t length = ::readlink((base + "/exe").c_str(), &exe[0], exe.size());
	if (length > 0) {
		exe.resize(static_cast<size_t>(length));
		static const std::string deleted = " (deleted)";
		// The kernel adds this suffix when the file was removed or replaced while running; without
		// the cut, such a process would not be found by its name.
		if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
			exe.resize(exe.size() - deleted.size());
		return baseName(exe);
	}
	std::string cmdline = readSmallFile(base + "/cmdline");
	// Arguments in cmdline are separated by NUL bytes, so the first piece is the name the process
	// was started with.
	std::string first = cmdline.substr(0, cmdline.find('\0'));
	if (!first.empty()) return baseName(first);
	std::string comm = readSmallFile(base + "/comm");
	while (!comm.empty() && comm.back() == '\n') comm.pop_back();
	return comm;
}

bool isNumber(const char* text) {
	if (*text == '\0') return false;
	for (; *text != '\0'; ++text)
		if (*text < '0' || *text > '9') return false;
	return true;
}

// What is known of a child's end; shared by its Process object and the reaper.
// Whoever reaps the child first records the status under the lock.
struct ChildState {
	std::mutex mutex;
	bool reaped = false;
	// Stays -1 when the status was lost to another wait.
	int exitCode = -1;

	// Reaps through pidfd when the child has ended; the caller holds the lock.
	void reapLocked(int pidfd) {
		if (reaped) return;
		siginfo_t info;
		// With WNOHANG, waitid also succeeds when nothing has ended; the zeroed si_pid is what
		// tells the two cases apart.
		std::memset(&info, 0, sizeof(info));
		int result;
		while ((result = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG)) < 0 && errno == EINTR) {
		}
		if (result < 0) {
			// Reaped by someone else (SIGCHLD ignored, a foreign wait): the status is gone.
			if (errno == ECHILD) reaped = true;
			return;
		}
		if (info.si_pid == 0) return;  // not ended yet
		reaped = true;
		// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 137.
		exitCode = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
	}
};

// Reaps the children that createProcess started, and only those: one thread waits
// on their process descriptors, so no SIGCHLD handler is needed.
class Reaper {
public:
	static Reaper& instance() {
		// Never destroyed: children may end while static destructors run.
		static Reaper* reaper = new Reaper();
		return *reaper;
	}

	// Takes ownership of pidfd when it returns true.
	bool watch(int pidfd, const std::shared_ptr<ChildState>& state) {
		// On false the caller still owns pidfd and must reap the child itself.
		if (epollFd_ < 0) return false;
		{
			std::lock_guard<std::mutex> lock(mutex_);
			// Recorded before epoll knows the descriptor: a child that has already ended raises
			// its event at once, and run must find the state by then.
			watches_[pidfd] = state;
		}
		struct epoll_event event;
		std::memset(&event, 0, sizeof(event));
		event.events = EPOLLIN;
		event.data.fd = pidfd;
		if (::epoll_ctl(epollFd_, EPOLL_CTL_ADD, pidfd, &event) == 0) return true;
		std::lock_guard<std::mutex> lock(mutex_);
		watches_.erase(pidfd);
		return false;
	}

private:
	Reaper() {
		epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
		if (epollFd_ < 0) return;
		// The thread takes no signals: they belong to the threads that handle them.
		sigset_t all, previous;
		sigfillset(&all);
		// A new thread inherits the mask of its creator, so everything is blocked just for the
		// start and the caller's mask is put back afterwards.
		pthread_sigmask(SIG_SETMASK, &all, &previous);
		std::thread(&Reaper::run, this).detach();
		pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	}

	void run() {
		pthread_setname_np(pthread_self(), "plinth-reaper");
		struct epoll_event events[32];
		for (;;) {
			// Waits without a time limit; a descriptor added by watch during the wait is noticed
			// too.
			int count = ::epoll_wait(epollFd_, events, 32, -1);
			if (count < 0) {
				if (errno == EINTR) continue;
				return;
			}
			for (int i = 0; i < count; ++i) {
				int pidfd = events[i].data.fd;
				std::shared_ptr<ChildState> state;
				{
					std::lock_guard<std::mutex> lock(mutex_);
					auto found = watches_.find(pidfd);
					if (found == watches_.end()) continue;
					state = found->second;
					// The entry must go before the descriptor is closed: after that the number can
					// be given to a new child, whose entry would then be erased instead.
					watches_.erase(found);
				}
				{
					// mutex_ is already released here, so the two locks are never held together.
					// The copied pointer keeps the state alive even if the Process object is gone.
					std::lock_guard<std::mutex> lock(state->mutex);
					state->reapLocked(pidfd);
				}
				::epoll_ctl(epollFd_, EPOLL_CTL_DEL, pidfd, nullptr);
				::close(pidfd);
			}
		}
	}

	std::mutex mutex_;
	std::map<int, std::shared_ptr<ChildState>> watches_;  // by the reaper's own pidfd
	int epollFd_ = -1;
};

// The caller's handle on a child. It owns its own process descriptor, separate from the reaper's,
// so destroying it neither ends the child nor leaves a zombie behind.
class ChildProcess : public Process {
public:
	ChildProcess(int pid, int pidfd, const std::shared_ptr<ChildState>& state) : pid_(pid), pidfd_(pidfd), state_(state) {}
	~ChildProcess() override { ::close(pidfd_); }

	bool isRunning() const override { return !hasEnded(0); }

	int pid() const override { return pid_; }

	// The descriptor names this very process, so the signal cannot hit another one that was given
	// the same id later. The check makes a child that has ended give false, since signalling a
	// zombie would succeed.
	bool kill() override { return !hasEnded(0) && pidfdSendSignal(pidfd_, SIGKILL) == 0; }

	bool killGroup() override {
		// The reaper takes this lock to reap: while it is held, a child not reaped yet
		// (running, or ended and waiting as a zombie) keeps its id.
		std::lock_guard<std::mutex> lock(state_->mutex);
		if (state_->reaped) return false;
		siginfo_t info;
		std::memset(&info, 0, sizeof(info));
		int result;
		// WNOWAIT only looks and leaves the child unreaped. A zero result covers both a running
		// child and a zombie, so the rest of a group can still be killed after its leader has
		// ended.
		while ((result = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | WNOWAIT)) < 0 &&
			   errno == EINTR) {
		}
		if (result < 0) {
			// Reaped by someone else: its id is free for any process now.
			if (errno == ECHILD) state_->reaped = true;
			return false;
		}
		// A negative id addresses the process group led by the child, which is there when it was
		// started with newProcessGroup.
		return ::kill(-pid_, SIGKILL) == 0;
	}

	// The caller owns the duplicate and closes it; -1 means failure. The 3 keeps it clear of the
	// standard descriptors.
	int duplicateHandle() const override { return ::fcntl(pidfd_, F_DUPFD_CLOEXEC, 3); }

	bool waitExit(uint32_t timeoutMs, int* exitCode) override {
		// poll takes a signed int, and a negative one means no time limit. The largest uint32_t is
		// therefore cut to INT32_MAX, about 24.8 days.
		if (!hasEnded(static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX)))) return false;
		std::lock_guard<std::mutex> lock(state_->mutex);
		// The descriptor can report the end before the reaper has run. Whoever gets the lock first
		// reaps, and for the other this does nothing, so the exit code is settled before it is
		// read.
		state_->reapLocked(pidfd_);
		if (exitCode != nullptr) *exitCode = state_->exitCode;
		return true;
	}

private:
	// A process descriptor becomes readable when its process has ended.
	bool hasEnded(int timeoutMs) const {
		struct pollfd entry;
		entry.fd = pidfd_;
		entry.events = POLLIN;
		entry.revents = 0;
		// Fixed once, so that repeated signals do not stretch the wait: with the deadline at 1500
		// and an interruption at 1200, the next poll gets 300.
		uint64_t deadline = Time::getCurrentMilliSecond() + static_cast<uint64_t>(timeoutMs);
		for (;;) {
			int ready = ::poll(&entry, 1, timeoutMs);
			if (ready >= 0) return ready > 0;
			if (errno != EINTR) return true;
			uint64_t now = Time::getCurrentMilliSecond();
			timeoutMs = now >= deadline ? 0 : static_cast<int>(deadline - now);
		}
	}

	int pid_;
	int pidfd_;
	std::shared_ptr<ChildState> state_;
};

// Everything the child needs, prepared before fork: between fork and exec the child
// may only make async-signal-safe calls.
struct ChildPlan {
	std::string path;
	std::vector<std::string> argumentStore;
	// Pointers into argumentStore, ended by a null; the strings must not be moved or changed once
	// these are taken. environment relates to environmentStore in the same way.
	std::vector<char*> arguments;
	std::vector<std::string> environmentStore;
	std::vector<char*> environment;
	std::string workingDirectory;
	bool detachInput = false;
	bool killWithParent = false;
	bool newProcessGroup = false;
	// Taken before the fork, so the child can tell whether it has been handed to another parent
	// since.
	pid_t parentPid = 0;
};

// Sends errno to the waiting parent and leaves with _exit, which skips the exit handlers and
// stream buffers copied from the parent.
[[noreturn]] void failChild(int errorFd, int native) {
	while (::write(errorFd, &native, sizeof(native)) < 0 && errno == EINTR) {
	}
	::_exit(127);
}

// Runs in the forked child and ends in exec or failChild. Only system calls on prepared data
// belong here: another thread may have held the allocator's lock at the fork, so allocating or
// logging could hang for good.
[[noreturn]] void runChild(const ChildPlan& plan, int errorFd) {
	struct sigaction defaults;
	std::memset(&defaults, 0, sizeof(defaults));
	defaults.sa_handler = SIG_DFL;
	// exec resets handlers by itself but keeps ignored signals ignored, so each is set to its
	// default. The calls refused for SIGKILL and SIGSTOP do not matter.
	for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);

	if (plan.newProcessGroup) ::setpgid(0, 0);
	if (plan.killWithParent) {
		::prctl(PR_SET_PDEATHSIG, SIGKILL);
		// The parent may have ended before the death signal was armed.
		if (::getppid() != plan.parentPid) ::_exit(127);
	}
	if (plan.detachInput) {
		int input = ::open("/dev/null", O_RDONLY);
		if (input < 0) failChild(errorFd, errno);
		// If descriptor 0 was closed, open returns 0 itself; it is then in place already, and
		// closing it would undo the work.
		if (input != 0) {
			::dup2(input, 0);
			::close(input);
		}
	}
	if (!plan.workingDirectory.empty() && ::chdir(plan.workingDirectory.c_str()) != 0) failChild(errorFd, errno);

	// Every inherited descriptor above 2 closes at exec; the error pipe stays usable until then.
	if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
		struct rlimit limit;
		// Fallback for kernels that refuse the call: marks descriptors one by one up to the
		// process limit, at most 1048576, or up to 1024 when the limit is unknown or infinite.
		int highest = 1024;
		if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
			highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
		for (int fd = 3; fd < highest; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
	}

	// The parent blocked every signal before the fork, and the mask survives exec; without this
	// the program would start deaf to SIGTERM. It comes after the handlers are reset, so none of
	// the parent's can run.
	sigset_t none;
	sigemptyset(&none);
	::sigprocmask(SIG_SETMASK, &none, nullptr);

	::execve(plan.path.c_str(), plan.arguments.data(), plan.environment.data());
	// execve returns only when it has failed.
	failChild(errorFd, errno);
}

// Tries the folders of PATH in order and returns the first match, or an empty string. An empty
// element means the current folder: "/bin::/opt" tries /bin, then ".", then /opt.
std::string findInPath(const std::string& program) {
	const char* variable = std::getenv("PATH");
	std::string list = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
	size_t start = 0;
	for (;;) {
		size_t end = list.find(':', start);
		std::string folder = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
		std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
		struct stat info;
		// Folders pass the X_OK test as well, so the candidate must also be a regular file.
		if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
			return candidate;
		if (end == std::string::npos) return std::string();
		start = end + 1;
	}
}

std::vector<std::string> buildEnvironment(const Process::Options* options) {
	std::vector<std::string> result;
	for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) result.push_back(*entry);
	if (options == nullptr) return result;
	for (const std::string& added : options->environment) {
		size_t equals = added.find('=');
		if (equals == std::string::npos || equals == 0) {
			logPrint(LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__, "ignored environment entry without a name: %s",
					 added);
			continue;
		}
		// The equals sign is part of the prefix, so setting PATH leaves PATH_INFO alone. Every
		// existing entry of that name goes, so the last one given in the options wins.
		std::string prefix = added.substr(0, equals + 1);
		result.erase(std::remove_if(result.begin(), result.end(),
									[&prefix](const std::string& existing) { return existing.compare(0, prefix.size(), prefix) == 0; }),
					 result.end());
		result.push_back(added);
	}
	return result;
}

// Splits at white space outside double quotes. The text a "b c" \"d gives three arguments: a, then
// b c, then "d. A backslash before anything but a double quote is an ordinary character, and an
// unclosed quote runs to the end of the text.
std::vector<std::string> splitArguments(const std::string& text) {
	std::vector<std::string> result;
	std::string current;
	// Tells an empty quoted argument from no argument: "" yields one empty string, while a run of
	// spaces yields nothing.
	bool inArgument = false;
	bool quoted = false;
	for (size_t i = 0; i < text.size(); ++i) {
		char c = text[i];
		if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
			current += '"';
			inArgument = true;
			++i;
		} else if (c == '"') {
			quoted = !quoted;
			inArgument = true;
		} else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
			if (inArgument) result.push_back(current);
			current.clear();
			inArgument = false;
		} else {
			current += c;
			inArgument = true;
		}
	}
	if (inArgument) result.push_back(current);
	return result;
}

void logStartFailure(const std::string& program, const std::string& reason) {
	logPrint(LOG_Level_ERROR, __FILE__, "Process::createProcess", __LINE__, "cannot start %s: %s", program, reason);
}

// Keeps a descriptor away from 0-2, which the child may replace.
int aboveStandard(int fd) {
	// Either way the caller is left with just the returned descriptor; on failure that is -1 and
	// the old one is closed too.
	if (fd > 2) return fd;
	int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
	::close(fd);
	return moved;
}

}  // namespace

bool Process::isService() {
	const char* name = std::getenv("ZL_SERVICE_NAME");
	return name != nullptr && *name != '\0';
}

int Process::getProcessId() { return static_cast<int>(::getpid()); }

std::vector<int> Process::getProcessIdsByName(const std::string& name) {
	std::vector<int> ids;
	DIR* proc = ::opendir("/proc");
	if (proc == nullptr) return ids;
	while (struct dirent* entry = ::readdir(proc)) {
		if (!isNumber(entry->d_name)) continue;
		std::string pidText = entry->d_name;
		char state = processState(pidText);
		// A process may end between listing and reading; its state is then unreadable and it is
		// left out.
		if (state == 0 || isEnded(state)) continue;
		// An empty name selects every live process.
		if (!name.empty() && processName(pidText) != name) continue;
		ids.push_back(std::atoi(pidText.c_str()));
	}
	::closedir(proc);
	std::sort(ids.begin(), ids.end());
	return ids;
}

bool Process::existByPid(int pid) {
	// kill gives zero and negative ids a wider meaning: 0 is the caller's whole group.
	if (pid <= 0) return false;
	// EPERM means the process exists but belongs to someone else.
	if (::kill(pid, 0) != 0 && errno != EPERM) return false;
	// kill() also accepts the id of a thread; only a thread-group leader is a process.
	std::string status = readSmallFile("/proc/" + std::to_string(pid) + "/status");
	size_t tgid = status.find("\nTgid:");
	// The offset skips the line break and "Tgid:", six characters; atoi passes over the tab that
	// follows.
	if (tgid != std::string::npos && std::atoi(status.c_str() + tgid + 6) != pid) return false;
	return !isEnded(processState(std::to_string(pid)));
}

bool Process::killByPid(int pid) {
	// Without this check, -1 would kill every process this account may signal.
	if (pid <= 0) return false;
	if (::kill(pid, SIGKILL) == 0) return true;
	logPrint(LOG_Level_WARN, __FILE__, "Process::killByPid", __LINE__, "kill %d: %s", pid, std::string(std::strerror(errno)));
	return false;
}

std::shared_ptr<Process> Process::createProcess(const std::string& program, const std::string& arguments,
												bool detachInput, bool searchPath, const Options* options) {
	return createProcess(program, splitArguments(arguments), detachInput, searchPath, options);
}

std::shared_ptr<Process> Process::createProcess(const std::string& program, const std::vector<std::string>& arguments,
												bool detachInput, bool searchPath, const Options* options) {
	if (program.empty()) {
		logStartFailure(program, "no program given");
		return nullptr;
	}

	ChildPlan plan;
	// A bare name is looked up in PATH only on request; otherwise it is taken as a file in the
	// current folder.
	if (program.find('/') == std::string::npos && searchPath) {
		plan.path = findInPath(program);
		if (plan.path.empty()) {
			logStartFailure(program, "not found in PATH");
			return nullptr;
		}
	} else if (program[0] != '/') {
		// Relative to the caller's folder, also when the child starts elsewhere.
		plan.path = File::getCurrentDirectory() + "/" + program;
	} else {
		plan.path = program;
	}

	// The program sees its name as the caller wrote it, not the resolved path.
	plan.argumentStore.push_back(program);
	plan.argumentStore.insert(plan.argumentStore.end(), arguments.begin(), arguments.end());
	// Taken only after the store is complete, since growing the vector would move the strings and
	// leave these pointers dangling.
	for (std::string& argument : plan.argumentStore) plan.arguments.push_back(&argument[0]);
	plan.arguments.push_back(nullptr);
	plan.environmentStore = buildEnvironment(options);
	for (std::string& entry : plan.environmentStore) plan.environment.push_back(&entry[0]);
	plan.environment.push_back(nullptr);
	plan.detachInput = detachInput;
	if (options != nullptr) {
		plan.workingDirectory = options->workingDirectory;
		plan.killWithParent = options->killWithParent;
		plan.newProcessGroup = options->newProcessGroup;
	}
	plan.parentPid = ::getpid();

	int errorPipe[2];
	// Close-on-exec makes the pipe report both outcomes: a successful exec closes the child's
	// write end and the read below gets 0 bytes, while a failed step sends its errno. The parent
	// must close its own write end first, or that read would never end.
	if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
		logStartFailure(program, std::string("pipe: ") + std::strerror(errno));
		return nullptr;
	}
	errorPipe[0] = aboveStandard(errorPipe[0]);
	errorPipe[1] = aboveStandard(errorPipe[1]);
	if (errorPipe[0] < 0 || errorPipe[1] < 0) {
		logStartFailure(program, std::string("pipe: ") + std::strerror(errno));
		if (errorPipe[0] >= 0) ::close(errorPipe[0]);
		if (errorPipe[1] >= 0) ::close(errorPipe[1]);
		return nullptr;
	}

	// No signal handler of ours may run in the child before it resets them.
	sigset_t all, previous;
	sigfillset(&all);
	pthread_sigmask(SIG_SETMASK, &all, &previous);
	pid_t pid = ::fork();
	if (pid == 0) {
		::close(errorPipe[0]);
		runChild(plan, errorPipe[1]);
	}
	// Saved at once, because the calls below may change errno.
	int forkError = errno;
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	::close(errorPipe[1]);
	if (pid < 0) {
		::close(errorPipe[0]);
		logStartFailure(program, std::string("fork: ") + std::strerror(forkError));
		return nullptr;
	}
	// Set from both sides, so the group exists whichever runs first.
	if (plan.newProcessGroup) ::setpgid(pid, pid);

	int childError = 0;
	ssize_t got;
	while ((got = ::read(errorPipe[0], &childError, sizeof(childError))) < 0 && errno == EINTR) {
	}
	::close(errorPipe[0]);
	// A whole number arrived, so the program never started. The child is reaped here because the
	// reaper does not know of it yet.
	if (got == static_cast<ssize_t>(sizeof(childError))) {
		while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
		}
		logStartFailure(plan.path, std::strerror(childError));
		return nullptr;
	}

	// An ended child keeps its id until it is reaped, so a quick exit does not turn this into some
	// other process's descriptor. The duplicate is for the reaper, so that each side closes its
	// own.
	int pidfd = pidfdOpen(pid);
	int reaperFd = pidfd >= 0 ? ::fcntl(pidfd, F_DUPFD_CLOEXEC, 3) : -1;
	std::shared_ptr<ChildState> state = std::make_shared<ChildState>();
	// A child that cannot be watched is killed and reaped on the spot, so the caller never gets
	// nullptr while the program runs on.
	if (pidfd < 0 || reaperFd < 0 || !Reaper::instance().watch(reaperFd, state)) {
		int native = errno;
		::kill(pid, SIGKILL);
		while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
		}
		if (pidfd >= 0) ::close(pidfd);
		if (reaperFd >= 0) ::close(reaperFd);
		logStartFailure(plan.path, std::string("process descriptor: ") + std::strerror(native));
		return nullptr;
	}
	return std::make_shared<ChildProcess>(static_cast<int>(pid), pidfd, state);
}

}  // namespace Plinth
}  // namespace Public
