/*
 * Sends log text to one append-only file or to standard error with plain write calls and no buffer
 * of its own. At most one file is open per object; fd_ is -1 when there is none, and write then
 * returns false.
 */
#include "LogFile.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace Public {
namespace Plinth {

namespace {

bool writeAll(int fd, const std::string& bytes) {
	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
		if (written < 0) {
			if (errno == EINTR) continue;
			return false;
		}
		done += static_cast<size_t>(written);
	}
	return true;
}

}  // namespace

bool LogFile::open(const std::string& path, std::string& error) {
	// Closing first means that after a failed open no file is open and path() is empty.
	close();
	// O_APPEND puts each write at the current end, even when another process appends too.
	// O_NOFOLLOW makes the open fail if the last path component is a symbolic link.
	int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd < 0) {
		error = std::strerror(errno);
		return false;
	}
	fd_ = fd;
	path_ = path;
	return true;
}

void LogFile::close() {
	if (fd_ >= 0) ::close(fd_);
	fd_ = -1;
	path_.clear();
}

bool LogFile::write(const std::string& bytes) { return fd_ >= 0 && writeAll(fd_, bytes); }

void LogFile::writeStandardError(const std::string& bytes) { writeAll(STDERR_FILENO, bytes); }

void LogFile::prepareWriterThread() {
	sigset_t blocked;
	sigemptyset(&blocked);
	// A write to a broken pipe signals the writing thread, so blocking here is enough: write fails
	// with EPIPE instead, and other threads keep their signal mask.
	sigaddset(&blocked, SIGPIPE);
	::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
}

int LogFile::processId() { return static_cast<int>(::getpid()); }

}  // namespace Plinth
}  // namespace Public
