/*
 * Carries each signal number as one byte through a pipe to a watcher thread, where locks and
 * callbacks are allowed. One shared State holds the callback, the descriptors and the phase, all
 * guarded by its mutex. Reaching the handled phase wakes waiters through a condition variable and
 * through an eventfd, so a loop can poll for the close beside its input. Install starts the
 * watcher and can arm a handled state again; uninstall changes the generation and sends a zero
 * byte to make the watcher leave.
 */
#include "CloseEvents.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Public {
namespace Plinth {

namespace {

const int closeSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the signal handler; set once and never closed, so a late signal never writes
// into a reused descriptor.
std::atomic<int> wakeWriteFd{-1};

// Runs in signal context, so it does no more than an atomic load and a write(). errno is restored
// because the interrupted code may be about to read it. The pipe is non-blocking: when it is full
// the byte is dropped instead of hanging the process.
void onCloseSignal(int signalNumber) {
	int savedErrno = errno;
	unsigned char byte = static_cast<unsigned char>(signalNumber);
	int fd = wakeWriteFd.load(std::memory_order_relaxed);
	if (fd >= 0) {
		ssize_t ignored = ::write(fd, &byte, 1);
		(void)ignored;
	}
	errno = savedErrno;
}

enum Phase { Phase_Idle, Phase_Handling, Phase_Handled };

struct State {
	std::mutex mutex;
	std::condition_variable changed;
	Phase phase = Phase_Idle;
	PlinthSystem::CloseEventCallback callback;
	void* param = nullptr;
	bool installed = false;
	int waiters = 0;
	std::thread watcher;
	// Raised by each start and each uninstall; a watcher holding another number exits. The first
	// install starts watcher 1, uninstall makes it 2, the next install starts watcher 3.
	uint64_t watcherGeneration = 0;
	int pipeRead = -1;
	int pipeWrite = -1;
	int handledFd = -1;
};

// Never destroyed: a signal may arrive during static destruction.
State& state() {
	static State* shared = new State;
	return *shared;
}

void setDisposition(void (*handler)(int)) {
	struct sigaction action {};
	action.sa_handler = handler;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	for (int signalNumber : closeSignals) ::sigaction(signalNumber, &action, nullptr);
}

PlinthSystem::CloseEvent eventFor(int signalNumber) {
	switch (signalNumber) {
		case SIGINT: return PlinthSystem::CloseEvent_CTRLC;
		case SIGHUP: return PlinthSystem::CloseEvent_CLOSE;
		default: return PlinthSystem::CloseEvent_SHUTDOWN;
	}
}

// Needs a non-blocking descriptor, since it stops at the first read that finds nothing.
void drain(int fd) {
	char bytes[64];
	while (::read(fd, bytes, sizeof(bytes)) > 0) {
	}
}

bool makeDescriptorsLocked(State& s) {
	if (s.pipeRead < 0) {
		int fds[2];
		if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
		s.pipeRead = fds[0];
		s.pipeWrite = fds[1];
		wakeWriteFd.store(fds[1]);
	}
	if (s.handledFd < 0) {
		s.handledFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		if (s.handledFd < 0) return false;
	}
	return true;
}

// The caller holds the mutex. The eventfd is not read here, so it stays readable for pollers until
// install drains it.
void markHandledLocked(State& s) {
	s.phase = Phase_Handled;
	uint64_t one = 1;
	ssize_t ignored = ::write(s.handledFd, &one, sizeof(one));
	(void)ignored;
	setDisposition(SIG_DFL);
	s.changed.notify_all();
}

void handleSignal(int signalNumber) {
	State& s = state();
	std::unique_lock<std::mutex> lock(s.mutex);
	if (!s.installed || s.phase != Phase_Idle) return;
	if (s.callback.empty() && s.waiters == 0) {
		// Nobody handles the close: end the way the signal would have without us.
		setDisposition(SIG_DFL);
		lock.unlock();
		::raise(signalNumber);
		return;
	}
	s.phase = Phase_Handling;
	PlinthSystem::CloseEventCallback callback = s.callback;
	void* param = s.param;
	// Unlocked because the callback may call uninstall, which takes this mutex. Phase_Handling
	// makes signals arriving meanwhile be ignored.
	lock.unlock();
	callback(param, eventFor(signalNumber));
	lock.lock();
	markHandledLocked(s);
}

void watch(uint64_t generation) {
	State& s = state();
	int readFd;
	{
		std::lock_guard<std::mutex> lock(s.mutex);
		readFd = s.pipeRead;
	}
	for (;;) {
		pollfd wait{readFd, POLLIN, 0};
		if (::poll(&wait, 1, -1) < 0 && errno != EINTR) return;
		unsigned char bytes[64];
		ssize_t count = ::read(readFd, bytes, sizeof(bytes));
		{
			std::lock_guard<std::mutex> lock(s.mutex);
			if (s.watcherGeneration != generation) return;
		}
		for (ssize_t i = 0; i < count; ++i) {
			if (bytes[i] != 0) handleSignal(bytes[i]);
		}
	}
}

}  // namespace

bool CloseEvents::install(const PlinthSystem::CloseEventCallback& onClose, void* param) {
	State& s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	if (!makeDescriptorsLocked(s)) return false;
	s.callback = onClose;
	s.param = param;
	// Both steps belong together: with the eventfd left readable, a loop polling it would take the
	// previous close for a new one.
	if (s.phase == Phase_Handled) {
		s.phase = Phase_Idle;
		drain(s.handledFd);
	}
	if (!s.installed) {
		drain(s.pipeRead);
		try {
			// The new thread waits for the mutex until install returns. If it cannot start,
			// installed stays false and a later install tries again.
			s.watcher = std::thread(&watch, ++s.watcherGeneration);
		} catch (const std::system_error&) {
			return false;
		}
		s.installed = true;
	}
	if (s.phase == Phase_Idle) setDisposition(&onCloseSignal);
	return true;
}

bool CloseEvents::ensureInstalled() {
	{
		State& s = state();
		std::lock_guard<std::mutex> lock(s.mutex);
		// Returning here keeps a callback that is already set; install would replace it with the
		// empty one.
		if (s.installed) return true;
	}
	return install(PlinthSystem::CloseEventCallback(), nullptr);
}

void CloseEvents::uninstall() {
	State& s = state();
	std::thread watcher;
	{
		std::lock_guard<std::mutex> lock(s.mutex);
		if (!s.installed) return;
		s.installed = false;
		setDisposition(SIG_DFL);
		s.callback = PlinthSystem::CloseEventCallback();
		s.param = nullptr;
		++s.watcherGeneration;
		// Moved out so that the join happens without the mutex, which the watcher needs for its
		// generation check; joining under the lock would deadlock.
		watcher = std::move(s.watcher);
	}
	onCloseSignal(0);
	// The close callback itself may call uninit.
	if (watcher.get_id() == std::this_thread::get_id()) {
		watcher.detach();
	} else if (watcher.joinable()) {
		watcher.join();
	}
}

void CloseEvents::addWaiter() {
	State& s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	++s.waiters;
}

void CloseEvents::removeWaiter() {
	State& s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	--s.waiters;
}

int CloseEvents::handledDescriptor() {
	State& s = state();
	std::lock_guard<std::mutex> lock(s.mutex);
	makeDescriptorsLocked(s);
	return s.handledFd;
}

void CloseEvents::waitHandled() {
	State& s = state();
	std::unique_lock<std::mutex> lock(s.mutex);
	s.changed.wait(lock, [&] { return s.phase == Phase_Handled; });
}

void CloseEvents::endByConsole() {
	State& s = state();
	std::unique_lock<std::mutex> lock(s.mutex);
	// Changing the phase under the lock settles the race with a signal: if the watcher was first,
	// wait for its callback; otherwise handleSignal finds the phase no longer idle and does
	// nothing.
	if (s.phase == Phase_Idle) {
		makeDescriptorsLocked(s);
		markHandledLocked(s);
		return;
	}
	s.changed.wait(lock, [&] { return s.phase == Phase_Handled; });
}

}  // namespace Plinth
}  // namespace Public
