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
// files of the same name. It is the account's own, mode 0600: no other account can
// open it, so none can hold the name against us.
struct NamedMutex::PrivateData {
	std::string name;
	std::string folder;
	std::string path;
	std::mutex mutex;
	int fd = -1;
	bool openFailureLogged = false;
};

namespace {

// The lock file, or -1 with errno set.
int openLockFile(const std::string& path, const std::string& folder) {
	// Never follow a link. Open an existing file without O_CREAT: in a sticky folder the
	// kernel may refuse O_CREAT on another account's file.
	for (int attempt = 0; attempt < 8; ++attempt) {
		int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
		if (fd < 0 && errno == ENOENT) {
			fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
			if (fd < 0 && errno == EEXIST) continue;
			if (fd >= 0) ::fchmod(fd, 0600);
		}
		if (fd < 0) return -1;
		struct stat info;
		if (!isRuntimeFileOf(fd, folder) || ::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
			::close(fd);
			errno = EPERM;
			return -1;
		}
		// A file of ours from before keeps nobody else out either.
		if ((info.st_mode & 077) != 0) ::fchmod(fd, 0600);
		return fd;
	}
	errno = EEXIST;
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
	data_->folder = runtimeFolder();
	data_->path = data_->folder + "/mutex-" + runtimeFileName(name) + ".lock";
}

NamedMutex::~NamedMutex() { leave(); }

NamedMutex::Attempt NamedMutex::tryTake(ErrorInfo* failure) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->fd >= 0) return Attempt::Held;
	int fd = openLockFile(data_->path, data_->folder);
	if (fd < 0) {
		ErrorInfo error = ErrorInfo::fromNative(errno, errno == EPERM ? "lock file " + data_->path + " is not our own"
																	  : "open lock file " + data_->path);
		if (failure != nullptr) *failure = error;
		if (!data_->openFailureLogged) {
			data_->openFailureLogged = true;
			logPrint(LOG_Level_ERROR, "Plinth", "NamedMutex::tryEnter", __LINE__, "named mutex %s: %s", data_->name,
					 error.errorMessage());
		}
		return Attempt::NotOpened;
	}
	if (lockFile(fd, LOCK_EX | LOCK_NB) != 0) {
		::close(fd);
		return Attempt::TakenByAnother;
	}
	data_->fd = fd;
	return Attempt::Held;
}

bool NamedMutex::tryEnter() { return tryTake() == Attempt::Held; }

bool NamedMutex::enter() {
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		if (data_->fd >= 0) return true;
	}
	// Wait for the lock without holding our own mutex, so tryEnter on this object never blocks.
	int fd = openLockFile(data_->path, data_->folder);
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
