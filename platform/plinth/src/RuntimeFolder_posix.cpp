#include "RuntimeFolder_p.h"

#include "Plinth/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace Public {
namespace Plinth {

namespace {

bool isFolder(const std::string& path) {
	struct stat info;
	return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates one level; true when it is a folder afterwards. created tells whether we made it.
bool makeOne(const std::string& path, bool& created) {
	created = false;
	if (::mkdir(path.c_str(), 0755) == 0) {
		created = true;
		return true;
	}
	if (errno != EEXIST) return false;
	if (isFolder(path)) return true;
	errno = ENOTDIR;
	return false;
}

}  // namespace

bool makeFolderTree(const std::string& path, bool shared) {
	if (path.empty()) return false;
	if (isFolder(path)) return true;
	std::string folder = path;
	while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
	bool created = false;
	for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
		std::string parent = folder.substr(0, slash);
		if (parent.back() == '/' || isFolder(parent)) continue;
		if (!makeOne(parent, created)) return false;
		if (created && shared) ::chmod(parent.c_str(), 0755);
	}
	if (!makeOne(folder, created)) return false;
	// Only a folder we made ourselves gets our mode; an existing one is left as its owner set it.
	// Root's folder is written by root alone (other accounts keep their objects in their
	// own folders); another account's folder is its own.
	if (created && shared) ::chmod(folder.c_str(), isRootAccount() ? 0755 : 0700);
	return true;
}

bool isRootAccount() { return ::geteuid() == 0; }

namespace {

// $XDG_RUNTIME_DIR when it is a real folder (no link) of that owner; else empty.
std::string userRuntimeDir(bool own) {
	const char* dir = std::getenv("XDG_RUNTIME_DIR");
	struct stat info;
	if (dir == nullptr || *dir != '/' || ::lstat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) return std::string();
	if (own != (info.st_uid == ::geteuid()) || (info.st_mode & 022) != 0) return std::string();
	return std::string(dir) + "/zelmora";
}

}  // namespace

std::string ownAccountFolder() { return isRootAccount() ? std::string() : userRuntimeDir(true); }

std::string sessionAccountFolder() { return isRootAccount() ? userRuntimeDir(false) : std::string(); }

bool isRuntimeFileOf(int fd, const std::string& folder) {
	struct stat file;
	struct stat place;
	if (::fstat(fd, &file) != 0 || ::lstat(folder.c_str(), &place) != 0) return false;
	if (!S_ISDIR(place.st_mode) || ((place.st_mode & 022) != 0 && (place.st_mode & S_ISVTX) == 0)) return false;
	return S_ISREG(file.st_mode) && file.st_nlink == 1 && file.st_uid == place.st_uid;
}

}  // namespace Plinth
}  // namespace Public
