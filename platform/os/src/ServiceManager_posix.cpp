/*
 * Carries out the system calls under the service registry with POSIX and Linux means: files
 * replaced by rename, a lock on the registry folder, process identity read from /proc, a detached
 * start and one request with its reply over a Unix socket. Most calls return an ErrorInfo built
 * from errno, so errno is taken before any cleanup call can change it. A process is known by its
 * pid together with its start time: spawnDetached hands out the pair, and processAlive and
 * killProcess compare it with /proc. Interrupted reads, writes and waits are repeated.
 */
#include "ServiceManager_p.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Zelmora {
namespace Os {
namespace detail {

using Public::Plinth::ErrorInfo;

namespace {

// Bounds what readWhole collects from a file and what exchange collects from a reply.
const size_t maxFileBytes = 64 * 1024;

// A read error ends the loop just like the end of the file, so the caller gets what was read until
// then. The limit is tested before each chunk.
std::string readWhole(int fd) {
	std::string content;
	char chunk[4096];
	while (content.size() < maxFileBytes) {
		ssize_t got = ::read(fd, chunk, sizeof(chunk));
		if (got < 0 && errno == EINTR) continue;
		if (got <= 0) break;
		content.append(chunk, static_cast<size_t>(got));
	}
	return content;
}

// A write may take only part of the bytes, so the loop goes on with the rest. On false, errno is
// left for the caller; a length of 0 succeeds at once.
bool writeAll(int fd, const char* bytes, size_t length) {
	while (length > 0) {
		ssize_t written = ::write(fd, bytes, length);
		if (written < 0 && errno == EINTR) continue;
		if (written <= 0) return false;
		bytes += written;
		length -= static_cast<size_t>(written);
	}
	return true;
}

// Stops at 0 because poll takes a negative timeout as "wait forever". A deadline passed 5 ms ago
// gives 0, which makes poll look once and return.
int remainingMs(std::chrono::steady_clock::time_point deadline) {
	auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
	return left < 0 ? 0 : static_cast<int>(left);
}

// What the middle process and the new program report on the start pipe.
struct StartMessage {
	int kind;  // 1: pid of the program, 2: errno of a failed fork, 3: errno of a failed exec
	int value;
};

// Everything the forked processes need, made before fork: between fork and exec only
// async-signal-safe calls are allowed.
struct SpawnPlan {
	std::string path;
	std::vector<std::string> argumentStore;
	// Pointers into argumentStore, closed by a null pointer as execve expects; the store must not
	// change once they are taken.
	std::vector<char*> arguments;
	std::vector<std::string> environmentStore;
	std::vector<char*> environment;
};

// The message is far smaller than PIPE_BUF, so the pipe takes it whole and the two writers cannot
// mix their bytes. _exit skips the exit handlers and the stdio buffers copied from the starter,
// which would otherwise run or be flushed a second time.
[[noreturn]] void report(int fd, int kind, int value, int exitCode) {
	StartMessage message = {kind, value};
	while (::write(fd, &message, sizeof(message)) < 0 && errno == EINTR) {
	}
	::_exit(exitCode);
}

[[noreturn]] void runProgram(const SpawnPlan& plan, int pipeFd) {
	struct sigaction defaults;
	std::memset(&defaults, 0, sizeof(defaults));
	defaults.sa_handler = SIG_DFL;
	// exec resets caught signals by itself but keeps ignored ones ignored, so the defaults are set
	// here for both. The calls that fail, as for SIGKILL, concern signals that cannot be changed
	// anyway.
	for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
	int null = ::open("/dev/null", O_RDWR);
	if (null < 0) report(pipeFd, 3, errno, 127);
	// The descriptor of /dev/null can itself be one of 0 to 2 if that number was free. It is then
	// left in place, and the close below applies only to a number above 2.
	for (int fd = 0; fd <= 2; ++fd)
		if (null != fd) ::dup2(null, fd);
	if (null > 2) ::close(null);
	if (::chdir("/") != 0) report(pipeFd, 3, errno, 127);
	// Nothing of the starter's descriptors reaches the service; the pipe closes at exec.
	if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
		// Fallback for a kernel without close_range. Descriptors are marked rather than closed,
		// since the pipe must still carry the errno of a failed exec.
		for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
	}
	::umask(022);
	// The mask inherited from spawnDetached blocks all signals and would survive exec. It is
	// emptied only now, after the handlers have been reset.
	sigset_t none;
	sigemptyset(&none);
	::sigprocmask(SIG_SETMASK, &none, nullptr);
	::execve(plan.path.c_str(), plan.arguments.data(), plan.environment.data());
	// Reached only when execve failed, because a successful call does not return.
	report(pipeFd, 3, errno, 127);
}

}  // namespace

// A read-only file system counts as denied too: no change is possible there either.
bool isAccessDeniedNative(int native) { return native == EACCES || native == EPERM || native == EROFS; }

ErrorInfo accessDenied(const std::string& operation) { return ErrorInfo::fromNative(EACCES, operation); }

unsigned currentUser() { return static_cast<unsigned>(::geteuid()); }

ErrorInfo makeFolder(const std::string& path) {
	struct stat info;
	if (::stat(path.c_str(), &info) == 0) {
		if (S_ISDIR(info.st_mode)) return ErrorInfo();
		return ErrorInfo::fromNative(ENOTDIR, "service registry folder " + path);
	}
	// Creates one level per slash: "/var/lib/x" gives "/var", "/var/lib" and then, with no slash
	// left, the whole path. EEXIST is accepted, so existing parents and a folder made meanwhile by
	// another process do no harm. Parts ending in a slash, from "//" or a trailing "/", are
	// skipped.
	for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
		std::string part = path.substr(0, slash);
		if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
			return ErrorInfo::fromNative(errno, "create the service registry folder " + part);
		if (slash == std::string::npos) break;
	}
	return ErrorInfo();
}

ErrorInfo checkWritable(const std::string& folder) {
	// AT_EACCESS tests the effective user, the one that file operations use, instead of the real
	// one. Creating or renaming an entry needs both write and search permission on the folder.
	if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return ErrorInfo();
	return ErrorInfo::fromNative(errno, "write to the service registry " + folder);
}

// Owner and content come from the same open descriptor, so they belong to one file even if the
// path is replaced meanwhile. O_NOFOLLOW refuses a symbolic link as the last part of the path. On
// failure, owner and content are left as they were.
ErrorInfo readFile(const std::string& path, std::string& content, unsigned& owner, bool& missing) {
	missing = false;
	int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0) {
		missing = errno == ENOENT;
		return ErrorInfo::fromNative(errno, "read " + path);
	}
	struct stat info;
	if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
		int native = errno != 0 ? errno : EINVAL;
		::close(fd);
		return ErrorInfo::fromNative(native, "read " + path);
	}
	owner = static_cast<unsigned>(info.st_uid);
	content = readWhole(fd);
	::close(fd);
	return ErrorInfo();
}

ErrorInfo writeFileAtomic(const std::string& path, const std::string& content) {
	static int counter = 0;
	// The temporary file is in the target's folder, since rename works only within one file
	// system. The pid separates processes, the atomic counter separates threads of one process.
	std::string temporary = path + ".tmp" + std::to_string(::getpid()) + "_" +
							std::to_string(__atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED));
	// The mode given to open is reduced by the umask; fchmod then sets exactly 0644, so other
	// users can read the file.
	int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd < 0) return ErrorInfo::fromNative(errno, "write " + path);
	::fchmod(fd, 0644);
	bool written = writeAll(fd, content.data(), content.size());
	int native = errno;
	// close can report a write error that came late, so it is checked before the rename puts the
	// new content in place.
	if (::close(fd) != 0 && written) {
		written = false;
		native = errno;
	}
	if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
		if (written) native = errno;
		::unlink(temporary.c_str());
		return ErrorInfo::fromNative(native != 0 ? native : EIO, "write " + path);
	}
	return ErrorInfo();
}

// A file that is already gone counts as removed, so the call can be repeated.
ErrorInfo removeFile(const std::string& path) {
	if (::unlink(path.c_str()) == 0 || errno == ENOENT) return ErrorInfo();
	return ErrorInfo::fromNative(errno, "remove " + path);
}

bool socketOwner(const std::string& path, unsigned& owner) {
	struct stat info;
	// lstat looks at the entry itself, so a symbolic link to a socket yields false.
	if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
	owner = static_cast<unsigned>(info.st_uid);
	return true;
}

// The lock belongs to this open of the folder. A second RegistryLock on the same folder waits even
// within one process, so a thread that nests two of them blocks itself. Check result(): after a
// failure the object exists but holds no lock.
RegistryLock::RegistryLock(const std::string& folder) {
	fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd_ < 0) {
		result_ = ErrorInfo::fromNative(errno, "open the service registry " + folder);
		return;
	}
	int locked;
	while ((locked = ::flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
	}
	if (locked != 0) {
		result_ = ErrorInfo::fromNative(errno, "lock the service registry " + folder);
		::close(fd_);
		fd_ = -1;
	}
}

RegistryLock::~RegistryLock() {
	if (fd_ >= 0) ::close(fd_);
}

uint64_t processStartTime(int pid) {
	if (pid <= 0) return 0;
	int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) return 0;
	std::string stat = readWhole(fd);
	::close(fd);
	// The process name stands in parentheses and may contain blanks and ")" itself, so counting
	// starts after the last one.
	size_t close = stat.rfind(')');
	if (close == std::string::npos) return 0;
	// After the name: state (field 3) ... starttime (field 22).
	std::vector<std::string> fields;
	size_t position = close + 1;
	while (fields.size() < 20) {
		size_t start = stat.find_first_not_of(' ', position);
		if (start == std::string::npos) return 0;
		size_t end = stat.find(' ', start);
		fields.push_back(stat.substr(start, end == std::string::npos ? std::string::npos : end - start));
		if (end == std::string::npos) break;
		position = end;
	}
	if (fields.size() < 20) return 0;
	const std::string& state = fields[0];
	if (state == "Z" || state == "X" || state == "x") return 0;
	// fields[0] is field 3, so field 22 is fields[19].
	return std::strtoull(fields[19].c_str(), nullptr, 10);
}

bool processAlive(int pid, uint64_t startTime) {
	uint64_t now = processStartTime(pid);
	// A pid can be reused, so the start time must match too. The test for 0 keeps a recorded start
	// time of 0 from matching a process that is gone.
	return now != 0 && now == startTime;
}

void killProcess(int pid, uint64_t startTime) {
	if (processAlive(pid, startTime)) ::kill(pid, SIGKILL);
}

ErrorInfo spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
						const std::vector<std::string>& environment, int& pid, uint64_t& startTime) {
	pid = 0;
	startTime = 0;
	SpawnPlan plan;
	plan.path = program;
	plan.argumentStore.push_back(program);
	plan.argumentStore.insert(plan.argumentStore.end(), arguments.begin(), arguments.end());
	// Pointers are taken only once the store is complete; a later push_back could move the strings
	// and leave them dangling.
	for (std::string& argument : plan.argumentStore) plan.arguments.push_back(&argument[0]);
	plan.arguments.push_back(nullptr);
	for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
		std::string existing = *entry;
		bool replaced = false;
		// Compares the name including "=": for "LANG=C" the first 5 characters, so "LANG=de" is
		// replaced but "LANGUAGE=de" stays. Added entries must have the form NAME=value.
		for (const std::string& added : environment)
			if (existing.compare(0, added.find('=') + 1, added, 0, added.find('=') + 1) == 0) replaced = true;
		if (!replaced) plan.environmentStore.push_back(existing);
	}
	plan.environmentStore.insert(plan.environmentStore.end(), environment.begin(), environment.end());
	for (std::string& entry : plan.environmentStore) plan.environment.push_back(&entry[0]);
	plan.environment.push_back(nullptr);

	int pipeFds[2];
	if (::pipe2(pipeFds, O_CLOEXEC) != 0) return ErrorInfo::fromNative(errno, "start " + program + ": pipe");

	// No handler of ours may run in the forked processes before they reset them.
	sigset_t all, previous;
	sigfillset(&all);
	pthread_sigmask(SIG_SETMASK, &all, &previous);
	pid_t middle = ::fork();
	if (middle == 0) {
		::close(pipeFds[0]);
		// The middle process leaves at once, so the service belongs to no one's process tree or session.
		::setsid();
		// The second fork leaves the service in the new session without being its leader, so it
		// cannot gain a controlling terminal by opening one.
		pid_t service = ::fork();
		if (service < 0) report(pipeFds[1], 2, errno, 1);
		if (service == 0) runProgram(plan, pipeFds[1]);
		report(pipeFds[1], 1, static_cast<int>(service), 0);
	}
	// Kept before the calls below can change errno. The starter must also close its write end, or
	// the read loop would never see the end of the pipe.
	int forkError = errno;
	pthread_sigmask(SIG_SETMASK, &previous, nullptr);
	::close(pipeFds[1]);
	if (middle < 0) {
		::close(pipeFds[0]);
		return ErrorInfo::fromNative(forkError, "start " + program + ": fork");
	}
	// Reaps the middle process, which exits right after its report; the service itself is not this
	// process's child.
	while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
	}

	// The pipe ends when the program has been executed (close-on-exec) or has failed.
	int servicePid = 0;
	int failure = 0;
	StartMessage message;
	// The pid and an exec failure come from two processes and can arrive in either order, so
	// reading goes on to the end of the pipe. A failure outweighs a pid.
	for (;;) {
		ssize_t got = ::read(pipeFds[0], &message, sizeof(message));
		if (got < 0 && errno == EINTR) continue;
		if (got != static_cast<ssize_t>(sizeof(message))) break;
		if (message.kind == 1) servicePid = message.value;
		else failure = message.value != 0 ? message.value : EIO;
	}
	::close(pipeFds[0]);
	if (failure != 0) return ErrorInfo::fromNative(failure, "start " + program);
	// Neither a pid nor an error arrived: the middle process ended before it could report.
	if (servicePid <= 0) return ErrorInfo::fromNative(ECHILD, "start " + program);
	pid = servicePid;
	// This is 0 if the program has already ended by now; the start still counts as successful.
	startTime = processStartTime(servicePid);
	return ErrorInfo();
}

ErrorInfo exchange(const std::string& socketPath, const std::string& request, int timeoutMs, std::string& reply) {
	reply.clear();
	struct sockaddr_un address;
	std::memset(&address, 0, sizeof(address));
	address.sun_family = AF_UNIX;
	// The path must leave room for the terminating zero that memset provides: with the 108 bytes
	// of Linux, 107 characters fit.
	if (socketPath.size() >= sizeof(address.sun_path))
		return ErrorInfo::fromNative(ENAMETOOLONG, "connect to " + socketPath);
	std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());

	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) return ErrorInfo::fromNative(errno, "socket for " + socketPath);
	struct timeval limit;
	// Splits milliseconds into seconds and microseconds: 1500 gives 1 and 500000. On Linux this
	// limit also covers connect, which waits while the listener's queue is full and then fails
	// with EAGAIN.
	limit.tv_sec = timeoutMs / 1000;
	limit.tv_usec = (timeoutMs % 1000) * 1000;
	::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
	int connected;
	while ((connected = ::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address))) != 0 && errno == EINTR) {
	}
	if (connected != 0) {
		int native = errno;
		::close(fd);
		if (native == EAGAIN || native == ETIMEDOUT)
			return serviceError(ServiceFault::RequestTimeout, "the service did not take the control in time");
		return ErrorInfo::fromNative(native, "connect to " + socketPath);
	}
	const char* bytes = request.data();
	size_t left = request.size();
	while (left > 0) {
		// MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end
		// this process.
		ssize_t sent = ::send(fd, bytes, left, MSG_NOSIGNAL);
		if (sent < 0 && errno == EINTR) continue;
		if (sent <= 0) {
			int native = errno;
			::close(fd);
			return ErrorInfo::fromNative(native, "send to " + socketPath);
		}
		bytes += sent;
		left -= static_cast<size_t>(sent);
	}
	::shutdown(fd, SHUT_WR);
	// The request's end was marked by shutdown, and the reply's end is the peer closing its side.
	// The time left is worked out anew on each pass, so neither signals nor a reply in small
	// pieces extend the deadline.
	for (;;) {
		struct pollfd entry = {fd, POLLIN, 0};
		int ready = ::poll(&entry, 1, remainingMs(deadline));
		if (ready < 0 && errno == EINTR) continue;
		if (ready < 0) {
			int native = errno;
			::close(fd);
			return ErrorInfo::fromNative(native, "wait for " + socketPath);
		}
		if (ready == 0) {
			::close(fd);
			return serviceError(ServiceFault::RequestTimeout,
								"the service's handler did not return within " + std::to_string(timeoutMs) + " ms");
		}
		char chunk[1024];
		ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
		if (got < 0 && errno == EINTR) continue;
		if (got < 0) {
			int native = errno;
			::close(fd);
			return ErrorInfo::fromNative(native, "receive from " + socketPath);
		}
		if (got == 0) break;
		reply.append(chunk, static_cast<size_t>(got));
		if (reply.size() > maxFileBytes) break;
	}
	::close(fd);
	// A peer that closes without sending a byte has given no answer, so this is a failure and not
	// an empty reply.
	if (reply.empty()) return ErrorInfo::fromNative(ECONNRESET, "receive from " + socketPath);
	return ErrorInfo();
}

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
