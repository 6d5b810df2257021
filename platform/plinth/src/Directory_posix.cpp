/*
 * Lists a folder one entry at a time and fills in each entry's type, size and times. The
 * constructor opens the stream, read() advances it under the mutex, and the private data closes it
 * when released. A folder that cannot be opened reads as one without entries.
 */
#include "Plinth/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace Public {
namespace Plinth {

struct Directory::PrivateData {
	std::string path;
	DIR* stream = nullptr;
	std::mutex mutex;

	~PrivateData() {
		if (stream != nullptr) ::closedir(stream);
	}
};

namespace {

bool isDotEntry(const char* name) { return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')); }

// "archive.tar.gz" -> "gz"; a leading dot alone (".profile") starts no extension.
std::string extensionOf(const std::string& name) {
	size_t dot = name.find_last_of('.');
	if (dot == std::string::npos || dot == 0) return std::string();
	return name.substr(dot + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
	if (folder.empty()) return name;
	if (folder.back() == '/') return folder + name;
	return folder + "/" + name;
}

}  // namespace

Directory::Directory(const std::string& path) : data_(std::make_shared<PrivateData>()) {
	data_->path = path;
	data_->stream = ::opendir(path.c_str());
}

Directory::~Directory() {}

// Returns false at the end of the folder or if it never opened; entry is then left untouched.
bool Directory::read(Dirent& entry) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->stream == nullptr) return false;
	for (;;) {
		struct dirent* next = ::readdir(data_->stream);
		if (next == nullptr) return false;
		if (isDotEntry(next->d_name)) continue;

		Dirent filled;
		filled.name = next->d_name;
		filled.path = joinPath(data_->path, filled.name);
		filled.extension = extensionOf(filled.name);

		struct statx info;
		// Follows symbolic links, so a link to a folder has type 2. If the call fails, as for a
		// dangling link, the entry is still returned with its name, path and extension.
		if (::statx(AT_FDCWD, filled.path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) == 0) {
			if (S_ISREG(info.stx_mode))
				filled.type = 1;
			else if (S_ISDIR(info.stx_mode))
				filled.type = 2;
			filled.attributes = info.stx_mode;
			// The 64-bit size is split in two: 5368709120 bytes give sizeHigh 1 and sizeLow
			// 1073741824.
			filled.sizeLow = static_cast<uint32_t>(info.stx_size & 0xFFFFFFFFu);
			filled.sizeHigh = static_cast<uint32_t>(info.stx_size >> 32);
			// Not every file system records a creation time; the mask tells whether this one did.
			if (info.stx_mask & STATX_BTIME) filled.createTime = static_cast<uint32_t>(info.stx_btime.tv_sec);
			filled.accessTime = static_cast<uint32_t>(info.stx_atime.tv_sec);
			filled.modifyTime = static_cast<uint32_t>(info.stx_mtime.tv_sec);
		}
		entry = std::move(filled);
		return true;
	}
}

// Counts through a stream of its own, so the position of read() does not move.
uint64_t Directory::size() const {
	DIR* stream = ::opendir(data_->path.c_str());
	if (stream == nullptr) return 0;
	uint64_t count = 0;
	while (struct dirent* next = ::readdir(stream))
		if (!isDotEntry(next->d_name)) ++count;
	::closedir(stream);
	return count;
}

}  // namespace Plinth
}  // namespace Public
