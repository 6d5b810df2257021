/*
 * Lets one thread wait for clients of a Unix socket, for wake() from other threads and for
 * SIGTERM. The last two both write to one eventfd that next() polls beside the listening socket;
 * the signal also raises a counter, and take() lowers it to tell the loop that the wake-up was a
 * SIGTERM. An accepted connection is kept from next() until reply(), so calls come in pairs.
 * install() needs an opened channel, and the TerminateSignal must end before that channel does.
 */
#include "ServiceDispatcher_p.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Zelmora {
namespace Os {
namespace detail {

using Public::Plinth::ErrorInfo;

namespace {

// A sender that connects and then says nothing must not hold the dispatcher for long.
const int requestTimeoutMs = 5000;

}  // namespace

struct ControlChannel::PrivateData {
	std::string path;
	int listenFd = -1;
	int wakeFd = -1;
	// The peer that next() accepted and reply() has still to answer; -1 in between.
	int connection = -1;
	dev_t device = 0;
	ino_t inode = 0;
};

ControlChannel::ControlChannel() : data_(new PrivateData()) {}

ControlChannel::~ControlChannel() {
	if (data_->connection >= 0) ::close(data_->connection);
	if (data_->listenFd >= 0) {
		::close(data_->listenFd);
		// Only our own socket: a service started after we stopped has bound a new one there.
		struct stat info;
		if (::lstat(data_->path.c_str(), &info) == 0 && info.st_dev == data_->device && info.st_ino == data_->inode)
			::unlink(data_->path.c_str());
	}
	if (data_->wakeFd >= 0) ::close(data_->wakeFd);
}

ErrorInfo ControlChannel::open(const std::string& socketPath) {
	struct sockaddr_un address;
	std::memset(&address, 0, sizeof(address));
	address.sun_family = AF_UNIX;
	// The comparison leaves room for the closing zero byte: with a sun_path of 108 bytes the
	// longest path is 107.
	if (socketPath.size() >= sizeof(address.sun_path))
		return ErrorInfo::fromNative(ENAMETOOLONG, "control socket " + socketPath);
	std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size());

	data_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (data_->wakeFd < 0) return ErrorInfo::fromNative(errno, "control socket " + socketPath + ": eventfd");
	int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0) return ErrorInfo::fromNative(errno, "control socket " + socketPath);
	// A socket left by a process that was killed.
	::unlink(socketPath.c_str());
	if (::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
		// Kept before close(), which may change errno.
		int native = errno;
		::close(fd);
		return ErrorInfo::fromNative(native, "bind the control socket " + socketPath);
	}
	struct stat info;
	// The mode is narrowed before listen(): until then a connect is refused, so nobody gets in
	// under the wider mode that bind() may have left.
	if (::chmod(socketPath.c_str(), 0600) != 0 || ::lstat(socketPath.c_str(), &info) != 0 || ::listen(fd, 16) != 0) {
		int native = errno;
		::close(fd);
		::unlink(socketPath.c_str());
		return ErrorInfo::fromNative(native, "control socket " + socketPath);
	}
	data_->path = socketPath;
	data_->listenFd = fd;
	data_->device = info.st_dev;
	data_->inode = info.st_ino;
	return ErrorInfo();
}

bool ControlChannel::next(uint32_t& control, bool& allowed) {
	if (data_->connection >= 0) {
		::close(data_->connection);
		data_->connection = -1;
	}
	struct pollfd entries[2] = {{data_->listenFd, POLLIN, 0}, {data_->wakeFd, POLLIN, 0}};
	int ready = ::poll(entries, 2, -1);
	// A signal ends poll() with EINTR. Returning false lets the caller get to take().
	if (ready <= 0) return false;
	// A wake-up goes first; a client that arrived with it stays queued for the next call. One read
	// sets the counter back to zero, so several wakes may end in a single return.
	if (entries[1].revents != 0) {
		uint64_t count = 0;
		while (::read(data_->wakeFd, &count, sizeof(count)) < 0 && errno == EINTR) {
		}
		return false;
	}
	if (entries[0].revents == 0) return false;
	int connection = ::accept4(data_->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
	if (connection < 0) return false;

	struct ucred peer;
	socklen_t length = sizeof(peer);
	allowed = ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
			  (peer.uid == 0 || peer.uid == ::geteuid());

	std::string request;
	// One deadline for the whole request, so a sender that trickles bytes does not extend it.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(requestTimeoutMs);
	// The request ends when the sender closes its writing side, at the deadline or beyond 256
	// bytes. A newline does not end it.
	for (;;) {
		int left = static_cast<int>(
			std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
		struct pollfd entry = {connection, POLLIN, 0};
		int got = left > 0 ? ::poll(&entry, 1, left) : 0;
		if (got < 0 && errno == EINTR) continue;
		if (got <= 0) break;
		char chunk[64];
		ssize_t bytes = ::recv(connection, chunk, sizeof(chunk), 0);
		if (bytes < 0 && errno == EINTR) continue;
		if (bytes <= 0) break;
		request.append(chunk, static_cast<size_t>(bytes));
		if (request.size() > 256) break;
	}
	const std::string prefix = "control=";
	char* end = nullptr;
	unsigned long value = 0;
	if (request.compare(0, prefix.size(), prefix) == 0) value = std::strtoul(request.c_str() + prefix.size(), &end, 10);
	// "control=128\n" gives 128. "control=" has no digits, "control=12x" has a tail and 4294967296
	// exceeds 32 bits: these close the connection without a reply.
	if (end == nullptr || end == request.c_str() + prefix.size() || (*end != '\n' && *end != '\0') || value > 0xffffffffUL) {
		::close(connection);
		return false;
	}
	control = static_cast<uint32_t>(value);
	data_->connection = connection;
	return true;
}

void ControlChannel::reply(const std::string& text) {
	if (data_->connection < 0) return;
	const char* bytes = text.data();
	size_t left = text.size();
	while (left > 0) {
		// With MSG_NOSIGNAL a client that has gone makes send() fail instead of raising SIGPIPE,
		// whose default action ends the process.
		ssize_t sent = ::send(data_->connection, bytes, left, MSG_NOSIGNAL);
		if (sent < 0 && errno == EINTR) continue;
		if (sent <= 0) break;
		bytes += sent;
		left -= static_cast<size_t>(sent);
	}
	::close(data_->connection);
	data_->connection = -1;
}

// The eventfd keeps the count until it is read, so a wake() that comes before next() is not lost.
void ControlChannel::wake() {
	uint64_t one = 1;
	while (::write(data_->wakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
	}
}

namespace {

// Read by the signal handler: lock-free atomics only.
std::atomic<int> terminateWakeFd{-1};
std::atomic<int> terminateCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

void onTerminate(int) {
	// The interrupted code may be about to read errno, so write() must leave no trace in it.
	int saved = errno;
	terminateCount.fetch_add(1);
	int fd = terminateWakeFd.load();
	uint64_t one = 1;
	if (fd >= 0) {
		ssize_t written = ::write(fd, &one, sizeof(one));
		(void)written;
	}
	errno = saved;
}

}  // namespace

ErrorInfo TerminateSignal::install(ControlChannel& channel) {
	if (installed_) return ErrorInfo();
	// Counter and descriptor are set before the handler goes in, so a signal that arrives right
	// after sigaction() finds both ready.
	terminateCount.store(0);
	terminateWakeFd.store(channel.data_->wakeFd);
	struct sigaction action;
	std::memset(&action, 0, sizeof(action));
	action.sa_handler = onTerminate;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	previous_ = new struct sigaction;
	if (::sigaction(SIGTERM, &action, previous_) != 0) {
		int native = errno;
		delete previous_;
		previous_ = nullptr;
		terminateWakeFd.store(-1);
		return ErrorInfo::fromNative(native, "take SIGTERM as the stop control");
	}
	installed_ = true;
	return ErrorInfo();
}

TerminateSignal::~TerminateSignal() {
	if (installed_) {
		::sigaction(SIGTERM, previous_, nullptr);
		terminateWakeFd.store(-1);
	}
	delete previous_;
}

// Lowers the counter by one unless it is zero. A failed exchange reloads count, so a signal
// arriving meanwhile is kept.
bool TerminateSignal::take() {
	if (!installed_) return false;
	int count = terminateCount.load();
	while (count > 0 && !terminateCount.compare_exchange_weak(count, count - 1)) {
	}
	return count > 0;
}

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
