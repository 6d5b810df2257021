/*
 * Gives File its POSIX side: path tests, directory creation, whole-file loading and saving. A save
 * fills a temporary file beside the destination and renames it over the old one, so whoever opens
 * the path finds either the old content or the new, not a half-written mix. Functions that return
 * ErrorInfo describe the failure in it, while those that return a string give an empty one. The
 * executable's own path comes from /proc/self/exe, which needs a mounted procfs.
 */
#include "Plinth/File.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace Public {
namespace Plinth {

namespace {

// readlink neither terminates its result nor reports that it was cut. A result that fills the
// buffer may therefore be incomplete, so a target of 256 bytes or more is read again with 512,
// then 1024, until there is room to spare.
std::string readLink(const std::string& path) {
	std::string target(256, '\0');
	for (;;) {
		ssize_t length = ::readlink(path.c_str(), &target[0], target.size());
		if (length < 0) return std::string();
		if (static_cast<size_t>(length) < target.size()) {
			target.resize(static_cast<size_t>(length));
			return target;
		}
		target.resize(target.size() * 2);
	}
}

std::string executablePath() {
	std::string path = readLink("/proc/self/exe");
	// The kernel marks a replaced or deleted executable; the name is still the one we ran as.
	static const std::string deleted = " (deleted)";
	if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
		path.resize(path.size() - deleted.size());
	return path;
}

bool isDirectory(const std::string& path) {
	struct stat info;
	return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// write may accept fewer bytes than asked, so the loop goes on from where it stopped, and a
// signal's interruption is simply retried. On false, part of the data may already be written and
// errno still holds the cause, which save reads.
bool writeAll(int fd, const char* data, size_t length) {
	while (length > 0) {
		ssize_t written = ::write(fd, data, length);
		if (written < 0) {
			if (errno == EINTR) continue;
			return false;
		}
		data += written;
		length -= static_cast<size_t>(written);
	}
	return true;
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/a/b.txt" gives "/a"; save uses it to find the folder
// to sync after the rename.
std::string parentOf(const std::string& path) {
	size_t slash = path.find_last_of('/');
	if (slash == std::string::npos) return ".";
	if (slash == 0) return "/";
	return path.substr(0, slash);
}

}  // namespace

bool File::access(const std::string& path, int mode) {
	if (path.empty()) return false;
	int bits = F_OK;
	// Bit 2 asks for write and bit 4 for read permission. Other bits are ignored, so mode 0 tests
	// only that the path exists.
	if (mode & 2) bits |= W_OK;
	if (mode & 4) bits |= R_OK;
	return ::access(path.c_str(), bits) == 0;
}

ErrorInfo File::makeDirectory(const std::string& path) {
	if (path.empty()) return ErrorInfo::fromNative(EINVAL, "makeDirectory (empty path)");
	size_t position = 0;
	while (position != std::string::npos) {
		// Each round creates a longer prefix: "/a/b" gives "/a", then "/a/b". Starting one past
		// the last slash skips a leading one, and when no slash is left the npos makes substr take
		// the whole path and ends the loop.
		position = path.find('/', position + 1);
		std::string part = path.substr(0, position);
		if (part.empty() || part == "/") continue;
		if (::mkdir(part.c_str(), 0777) == 0) continue;
		int native = errno;
		// mkdir reports EEXIST for a plain file too. Only a directory, or a link to one, lets the
		// walk go on; anything else is returned as ENOTDIR.
		if (native == EEXIST && isDirectory(part)) continue;
		if (native == EEXIST) native = ENOTDIR;
		return ErrorInfo::fromNative(native, "makeDirectory " + part);
	}
	return ErrorInfo();
}

ErrorInfo File::remove(const std::string& path) {
	// A path that is already gone counts as removed, so calling this twice succeeds.
	if (::remove(path.c_str()) == 0 || errno == ENOENT) return ErrorInfo();
	return ErrorInfo::fromNative(errno, "remove " + path);
}

ErrorInfo File::save(const std::string& path, const SharedBuffer& bytes) {
	if (path.empty() || path.back() == '/') return ErrorInfo::fromNative(EINVAL, "save (no file name) " + path);
	// A symbolic link keeps pointing at the file it names; that file gets the bytes.
	struct stat link;
	if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
		// realpath allocates the result, hence the free below. Its path contains no links any
		// more, so the nested save does not come back here.
		char* resolved = ::realpath(path.c_str(), nullptr);
		if (resolved != nullptr) {
			std::string target = resolved;
			std::free(resolved);
			return save(target, bytes);
		}
	}

	static std::atomic<unsigned> counter(0);
	// The process id keeps processes apart and the counter keeps threads and repeated saves apart.
	// The name stays in the destination's folder because rename cannot cross file systems.
	std::string temporary = path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
	int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
	if (fd < 0) return ErrorInfo::fromNative(errno, "save (create " + temporary + ")");

	// A replaced file keeps its permission bits.
	struct stat old;
	if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);

	// The data must reach the disk before the rename; otherwise a crash could leave the final name
	// on an incomplete file.
	if (!writeAll(fd, bytes.buffer(), bytes.length()) || ::fsync(fd) != 0) {
		// errno is kept first because close and unlink may overwrite it.
		int native = errno;
		::close(fd);
		::unlink(temporary.c_str());
		return ErrorInfo::fromNative(native, "save (write " + temporary + ")");
	}
	// Some file systems report a failed write only on close. Checking it before the rename leaves
	// the old file in place.
	if (::close(fd) != 0) {
		int native = errno;
		::unlink(temporary.c_str());
		return ErrorInfo::fromNative(native, "save (close " + temporary + ")");
	}
	if (::rename(temporary.c_str(), path.c_str()) != 0) {
		int native = errno;
		::unlink(temporary.c_str());
		return ErrorInfo::fromNative(native, "save (rename to " + path + ")");
	}
	// Make the rename itself durable; failure here leaves a complete file either way.
	int folder = ::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (folder >= 0) {
		(void)::fsync(folder);
		::close(folder);
	}
	return ErrorInfo();
}

SharedBuffer File::load(const std::string& path) {
	std::string content;
	// The reason for a failure is dropped here; a caller who needs it uses loadAtMost directly.
	if (loadAtMost(path, static_cast<size_t>(-1) - 1, content)) return SharedBuffer();
	return SharedBuffer(content);
}

ErrorInfo File::loadAtMost(const std::string& path, size_t maxBytes, std::string& content) {
	content.clear();
	int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0) return ErrorInfo(Error_Code_Fail, path + " cannot be opened");
	struct stat info;
	// Opening a directory for reading succeeds on POSIX, so it has to be turned away here, before
	// the first read.
	if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
		::close(fd);
		return ErrorInfo(Error_Code_Fail, path + " is no readable file");
	}
	// The size is only a hint to save reallocations. It may be 0 for files under /proc, and
	// nothing is reserved for a file already over the limit.
	if (info.st_size > 0 && static_cast<uint64_t>(info.st_size) <= maxBytes)
		content.reserve(static_cast<size_t>(info.st_size));
	char chunk[65536];
	for (;;) {
		// The size on file can change while it is read: the count of what came is the limit.
		size_t want = maxBytes - content.size() < sizeof(chunk) ? maxBytes - content.size() + 1 : sizeof(chunk);
		ssize_t got = ::read(fd, chunk, want);
		if (got < 0) {
			if (errno == EINTR) continue;
			::close(fd);
			content.clear();
			return ErrorInfo(Error_Code_Fail, path + " cannot be read");
		}
		if (got == 0) break;
		// Near the limit the read asks for one byte more than is allowed. With maxBytes 10 it asks
		// for 11: a file of 10 bytes passes and the next read finds the end, while an 11th byte
		// lands here.
		if (static_cast<size_t>(got) > maxBytes - content.size()) {
			::close(fd);
			content.clear();
			return ErrorInfo(Error_Code_Fail, path + " is larger than " + std::to_string(maxBytes) + " bytes");
		}
		content.append(chunk, static_cast<size_t>(got));
	}
	::close(fd);
	return ErrorInfo();
}

// Returns the folder and not the file: "/opt/app/bin/tool" gives "/opt/app/bin", without a
// trailing slash.
std::string File::getExcutableFileFullPath() {
	std::string path = executablePath();
	size_t slash = path.find_last_of('/');
	if (slash == std::string::npos) return std::string();
	return path.substr(0, slash);
}

std::string File::getExcutableFileName() {
	std::string path = executablePath();
	size_t slash = path.find_last_of('/');
	return slash == std::string::npos ? path : path.substr(slash + 1);
}

ErrorInfo File::setCurrentDirectory(const std::string& path) {
	if (::chdir(path.c_str()) == 0) return ErrorInfo();
	return ErrorInfo::fromNative(errno, "setCurrentDirectory " + path);
}

std::string File::getCurrentDirectory() {
	std::string path(256, '\0');
	for (;;) {
		if (::getcwd(&path[0], path.size()) != nullptr) {
			path.resize(std::char_traits<char>::length(path.c_str()));
			return path;
		}
		// ERANGE means the buffer was too small and is worth another try with twice the size;
		// other errors, such as a current directory that was deleted, end with an empty string.
		if (errno != ERANGE) return std::string();
		path.resize(path.size() * 2);
	}
}

}  // namespace Plinth
}  // namespace Public
