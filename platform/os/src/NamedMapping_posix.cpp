#include "NamedMapping_p.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "Plinth/RuntimeFolder.h"

namespace Zelmora {
namespace Os {
namespace detail {

using Public::Plinth::ErrorInfo;

namespace {

// Qt keys its System V segments with ftok(native key, 'Q').
const int qtProjectId = 'Q';
// How long a creator waits for another one working in the same folder.
const int folderLockTimeoutMs = 5000;
// New key files tried before giving up on finding a free key.
const int keyFileAttempts = 64;

bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string folderOf(const std::string& path) {
	std::string::size_type slash = path.rfind('/');
	return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string fileOf(const std::string& path) {
	std::string::size_type slash = path.rfind('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a key file holds: the segment's id and where the file belongs. A link to the file
// under another name or in another folder reads a place that is not its own.
bool recordText(int id, const std::string& keyPath, std::string& text) {
	struct stat folder;
	if (::stat(folderOf(keyPath).c_str(), &folder) != 0) return false;
	text = "zlshm " + std::to_string(id) + " " + std::to_string(static_cast<unsigned long long>(folder.st_dev)) + " " +
		   std::to_string(static_cast<unsigned long long>(folder.st_ino)) + " " + fileOf(keyPath) + "\n";
	return true;
}

// The segment id the key file at keyPath records for itself, -1 when it records none.
int recordedId(const std::string& keyPath) {
	int fd = ::open(keyPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0) return -1;
	char buffer[512];
	ssize_t length = -1;
	// A file that another account placed, or a link, is nobody's record.
	if (Public::Plinth::isRuntimeFileOf(fd, folderOf(keyPath))) length = ::read(fd, buffer, sizeof(buffer) - 1);
	::close(fd);
	if (length <= 0) return -1;
	buffer[length] = '\0';
	int id = -1;
	if (std::sscanf(buffer, "zlshm %d", &id) != 1 || id < 0) return -1;
	std::string expected;
	if (!recordText(id, keyPath, expected) || expected != std::string(buffer, static_cast<size_t>(length))) return -1;
	return id;
}

// The segment under the key file's key when the file records it; -1 otherwise.
int ownSegmentId(const std::string& keyPath) {
	key_t key = ::ftok(keyPath.c_str(), qtProjectId);
	if (key == -1) return -1;
	int id = ::shmget(key, 0, 0);
	if (id == -1) return -1;
	return recordedId(keyPath) == id ? id : -1;
}

// Key files of one folder are made and replaced one process at a time.
class FolderLock {
public:
	explicit FolderLock(const std::string& folder) {
		fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
		if (fd_ < 0) {
			error_ = ErrorInfo::fromNative(errno, "open(" + folder + ")");
			return;
		}
		auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(folderLockTimeoutMs);
		while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
			if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
				error_ = ErrorInfo::fromNative(errno == EWOULDBLOCK ? ETIMEDOUT : errno, "flock(" + folder + ")");
				::close(fd_);
				fd_ = -1;
				return;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
	}
	~FolderLock() {
		if (fd_ >= 0) ::close(fd_);
	}
	FolderLock(const FolderLock&) = delete;
	FolderLock& operator=(const FolderLock&) = delete;
	const ErrorInfo& error() const { return error_; }

private:
	int fd_ = -1;
	ErrorInfo error_;
};

uid_t ownerOf(const char* variable, bool folder) {
	const char* path = std::getenv(variable);
	struct stat info;
	if (path == nullptr || *path == '\0' || ::stat(path, &info) != 0) return static_cast<uid_t>(-1);
	if (folder != S_ISDIR(info.st_mode)) return static_cast<uid_t>(-1);
	return info.st_uid;
}

// The graphical session's user: the owner of its runtime folder, else of its X
// authority file, else our own account.
uid_t sessionUser() {
	uid_t user = ownerOf("XDG_RUNTIME_DIR", true);
	if (user == static_cast<uid_t>(-1)) user = ownerOf("XAUTHORITY", false);
	if (user == static_cast<uid_t>(-1)) user = ::getuid();
	return user;
}

gid_t primaryGroup(uid_t user) {
	std::vector<char> buffer(16384);
	struct passwd entry;
	struct passwd* found = nullptr;
	if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return entry.pw_gid;
	return user == ::getuid() ? ::getgid() : static_cast<gid_t>(user);
}

ErrorInfo handToSession(int id) {
	struct shmid_ds info;
	if (::shmctl(id, IPC_STAT, &info) == 0) {
		uid_t user = sessionUser();
		// Owner read-write and nothing for group or others: the session's user as owner,
		// root through its capability, which the product's services and displays run with.
		info.shm_perm.uid = user;
		info.shm_perm.gid = primaryGroup(user);
		info.shm_perm.mode = 0600;
		if (::shmctl(id, IPC_SET, &info) == 0) return ErrorInfo();
	}
	return ErrorInfo::fromNative(errno, "shmctl(IPC_SET)");
}

// A new key file at keyPath whose key no segment uses, with a new segment under it that
// the file records. Files whose key was taken stay until the end, so that their inodes
// are not handed out again while we look.
ErrorInfo makeKeyedSegment(const std::string& keyPath, int sizeBytes, int& id) {
	std::vector<std::string> taken;
	ErrorInfo result(Public::Plinth::Error_Code_Fail, "no free key for " + keyPath);
	for (int attempt = 0; attempt < keyFileAttempts; ++attempt) {
		std::string candidate = folderOf(keyPath) + "/." + fileOf(keyPath) + "." + std::to_string(::getpid()) + "." +
								std::to_string(attempt);
		int fd = ::open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
		if (fd < 0) {
			result = ErrorInfo::fromNative(errno, "open(" + candidate + ")");
			if (errno == EEXIST) continue;
			break;
		}
		// Attachers of every account read the record; the umask must not hide it.
		::fchmod(fd, 0644);
		key_t key = ::ftok(candidate.c_str(), qtProjectId);
		id = key == -1 ? -1 : ::shmget(key, static_cast<size_t>(sizeBytes), 0600 | IPC_CREAT | IPC_EXCL);
		if (id == -1) {
			result = ErrorInfo::fromNative(errno, key == -1 ? "ftok(" + candidate + ")" : "shmget");
			bool clash = key != -1 && errno == EEXIST;
			::close(fd);
			if (clash) {
				taken.push_back(candidate);
				continue;
			}
			::unlink(candidate.c_str());
			break;
		}
		std::string record;
		bool written = recordText(id, keyPath, record) &&
					   ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
		::close(fd);
		if (written && ::rename(candidate.c_str(), keyPath.c_str()) == 0) {
			result = ErrorInfo();
			break;
		}
		result = ErrorInfo::fromNative(errno, "key file " + keyPath);
		::shmctl(id, IPC_RMID, nullptr);
		::unlink(candidate.c_str());
		id = -1;
		break;
	}
	for (const std::string& file : taken) ::unlink(file.c_str());
	return result;
}

}  // namespace

SegmentState segmentState(const std::string& keyPath) {
	SegmentState state;
	int id = ownSegmentId(keyPath);
	if (id == -1) return state;
	state.exists = true;
	struct shmid_ds info;
	if (::shmctl(id, IPC_STAT, &info) != 0) {
		// Not ours to inspect: count it as held rather than judge it stale.
		state.attachCount = 1;
		return state;
	}
	state.attachCount = info.shm_nattch;
	state.beingCreated = info.shm_nattch == 0 && info.shm_atime == 0 && processAlive(info.shm_cpid);
	return state;
}

ErrorInfo removeStaleSegment(const std::string& keyPath) {
	FolderLock lock(folderOf(keyPath));
	if (lock.error()) return lock.error();
	SegmentState state = segmentState(keyPath);
	if (!state.exists || state.attachCount > 0 || state.beingCreated) return ErrorInfo();
	int id = ownSegmentId(keyPath);
	if (id != -1 && ::shmctl(id, IPC_RMID, nullptr) != 0 && errno != EINVAL && errno != EIDRM)
		return ErrorInfo::fromNative(errno, "shmctl(IPC_RMID)");
	if (::unlink(keyPath.c_str()) != 0 && errno != ENOENT) return ErrorInfo::fromNative(errno, "unlink(" + keyPath + ")");
	return ErrorInfo();
}

ErrorInfo createSegment(const std::string& keyPath, int sizeBytes, bool sessionAccess, bool& alreadyExists) {
	alreadyExists = false;
	if (sizeBytes <= 0) return ErrorInfo(Public::Plinth::Error_Code_Fail, "mapping size must be positive");
	FolderLock lock(folderOf(keyPath));
	if (lock.error()) return lock.error();
	SegmentState state = segmentState(keyPath);
	if (state.exists && (state.attachCount > 0 || state.beingCreated)) {
		alreadyExists = true;
		return ErrorInfo::fromNative(EEXIST, "shmget");
	}
	if (state.exists) {
		int stale = ownSegmentId(keyPath);
		if (stale != -1) ::shmctl(stale, IPC_RMID, nullptr);
	}
	// Whatever the path holds now (no file, a stale one, one whose key another name's
	// segment uses) is replaced by a file of a free key.
	int id = -1;
	ErrorInfo made = makeKeyedSegment(keyPath, sizeBytes, id);
	if (made || !sessionAccess) return made;
	ErrorInfo handed = handToSession(id);
	if (handed) {
		::shmctl(id, IPC_RMID, nullptr);
		::unlink(keyPath.c_str());
	}
	return handed;
}

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
