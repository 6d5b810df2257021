#include "NamedMapping_p.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Zelmora {
namespace Os {
namespace detail {

using Public::Plinth::ErrorInfo;

namespace {

// Qt keys its System V segments with ftok(native key, 'Q').
const int qtProjectId = 'Q';

// -1 when the key file is missing: then no segment can be reached by that key either.
int segmentId(const std::string& keyPath) {
	key_t key = ::ftok(keyPath.c_str(), qtProjectId);
	if (key == -1) return -1;
	return ::shmget(key, 0, 0);
}

bool processAlive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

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

}  // namespace

SegmentState segmentState(const std::string& keyPath) {
	SegmentState state;
	int id = segmentId(keyPath);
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

ErrorInfo removeSegment(const std::string& keyPath) {
	int id = segmentId(keyPath);
	if (id == -1) return ErrorInfo();
	if (::shmctl(id, IPC_RMID, nullptr) != 0 && errno != EINVAL && errno != EIDRM)
		return ErrorInfo::fromNative(errno, "shmctl(IPC_RMID)");
	return ErrorInfo();
}

ErrorInfo createSegment(const std::string& keyPath, int sizeBytes, bool sessionAccess, bool& alreadyExists) {
	alreadyExists = false;
	if (sizeBytes <= 0) return ErrorInfo(Public::Plinth::Error_Code_Fail, "mapping size must be positive");
	// Qt's own key file: kept when present, since its inode is the key.
	int fd = ::open(keyPath.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0640);
	bool madeKeyFile = fd >= 0;
	if (madeKeyFile)
		::close(fd);
	else if (errno != EEXIST)
		return ErrorInfo::fromNative(errno, "open(" + keyPath + ")");
	key_t key = ::ftok(keyPath.c_str(), qtProjectId);
	if (key == -1) return ErrorInfo::fromNative(errno, "ftok(" + keyPath + ")");
	int id = -1;
	for (int attempt = 0; attempt < 2 && id == -1; ++attempt) {
		id = ::shmget(key, static_cast<size_t>(sizeBytes), 0600 | IPC_CREAT | IPC_EXCL);
		if (id != -1) break;
		if (errno != EEXIST) return ErrorInfo::fromNative(errno, "shmget");
		// A segment under this key may have outlived its own key file (ftok keys by inode,
		// and inodes are reused): when all its holders ended it goes.
		SegmentState state = segmentState(keyPath);
		if (state.exists && state.attachCount == 0 && !state.beingCreated) {
			removeSegment(keyPath);
			continue;
		}
		if (madeKeyFile)
			return ErrorInfo(Public::Plinth::Error_Code_Fail,
							 "the key of " + keyPath + " is taken by another live mapping");
		alreadyExists = true;
		return ErrorInfo::fromNative(EEXIST, "shmget");
	}
	if (id == -1) return ErrorInfo::fromNative(errno, "shmget");
	if (!sessionAccess) return ErrorInfo();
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
	ErrorInfo failed = ErrorInfo::fromNative(errno, "shmctl(IPC_SET)");
	::shmctl(id, IPC_RMID, nullptr);
	return failed;
}

}  // namespace detail
}  // namespace Os
}  // namespace Zelmora
