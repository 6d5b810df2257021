#include "Plinth/Mutex.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Log.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/RuntimeFolder.h"

namespace Public {
namespace Plinth {

// The lock is an flock on "mutex-<encoded name>.lock" in the runtime folder. The file
// stays behind when released: removing it would let two processes lock different
// files of the same name. The file is opened read-only, which is enough for flock and
// lets other accounts lock a file that one account created.
struct NamedMutex::PrivateData {
	std::string name;
	std::string path;
	std::mutex mutex;
	int fd = -1;
	bool openFailureLogged = false;
};

namespace {

int openLockFile(const std::string& path) {
	// Never follow a link planted in a shared folder. Open an existing file without
	// O_CREAT: in a sticky folder the kernel may refuse O_CREAT on another account's file.
	for (int attempt = 0; attempt < 8; ++attempt) {
		int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
		if (fd >= 0 || errno != ENOENT) return fd;
		fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
		if (fd >= 0) {
			::fchmod(fd, 0644);
			return fd;
		}
		if (errno != EEXIST) return -1;
	}
	return -1;
}

int lockFile(int fd, int operation) {
	int result;
	do {
		result = ::flock(fd, operation);
	} while (result != 0 && errno == EINTR);
	return result;
}

}  // namespace

NamedMutex::NamedMutex(const std::string& name) : data_(new PrivateData) {
	data_->name = name;
	data_->path = runtimeFolder() + "/mutex-" + runtimeFileName(name) + ".lock";
}

NamedMutex::~NamedMutex() { leave(); }

bool NamedMutex::tryEnter() {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->fd >= 0) return true;
	int fd = openLockFile(data_->path);
	if (fd < 0) {
		if (!data_->openFailureLogged) {
			data_->openFailureLogged = true;
			ErrorInfo error = ErrorInfo::fromNative(errno, "open lock file " + data_->path);
			logPrint(LOG_Level_ERROR, "Plinth", "NamedMutex::tryEnter", __LINE__, "named mutex %s: %s", data_->name,
					 error.errorMessage());
		}
		return false;
	}
	if (lockFile(fd, LOCK_EX | LOCK_NB) != 0) {
		::close(fd);
		return false;
	}
	data_->fd = fd;
	return true;
}

bool NamedMutex::enter() {
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		if (data_->fd >= 0) return true;
	}
	// Wait for the lock without holding our own mutex, so tryEnter on this object never blocks.
	int fd = openLockFile(data_->path);
	if (fd < 0) return false;
	if (lockFile(fd, LOCK_EX) != 0) {
		::close(fd);
		return false;
	}
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->fd >= 0) {
		::close(fd);
		return true;
	}
	data_->fd = fd;
	return true;
}

bool NamedMutex::leave() {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->fd < 0) return false;
	lockFile(data_->fd, LOCK_UN);
	::close(data_->fd);
	data_->fd = -1;
	return true;
}

}  // namespace Plinth
}  // namespace Public
