// Gives a process a chosen id, to show what happens to code that still holds an old
// process's id once the kernel has handed that id to another process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace ZlTest {

// The kernel hands out last + 1 next (if free). Needs the right to write
// /proc/sys/kernel/ns_last_pid (CAP_SYS_ADMIN or CAP_CHECKPOINT_RESTORE).
inline bool setLastPid(int last) {
	int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
	if (fd < 0) return false;
	std::string text = std::to_string(last);
	bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
	::close(fd);
	return written;
}

// Calls start() until what it started has the id pid (the id must be free; other
// processes may fork in between), up to attempts times, handing each miss to discard().
// A default-made result when the id cannot be set or was not had.
template <typename Start, typename Discard>
auto startWithPid(int pid, Start start, Discard discard, int attempts = 500) -> decltype(start()) {
	for (int attempt = 0; attempt < attempts; ++attempt) {
		if (!setLastPid(pid - 1)) break;
		auto started = start();
		if (!started) continue;
		if (started->pid() == pid) return started;
		discard(started);
	}
	return decltype(start())();
}

}  // namespace ZlTest
