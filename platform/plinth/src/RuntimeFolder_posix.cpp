#include "RuntimeFolder_p.h"

#include <cerrno>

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
	// As root the folder is shared like /tmp: the product's processes of other accounts
	// (the tray runs as the desktop user) create their files there, and the sticky bit
	// keeps them from removing each other's.
	if (created && shared) ::chmod(folder.c_str(), ::geteuid() == 0 ? 01777 : 0755);
	return true;
}

}  // namespace Plinth
}  // namespace Public
