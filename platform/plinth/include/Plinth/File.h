// Whole-file and folder operations on paths, plus the running executable's location.
// All operations are static and callable from any thread (the current directory is
// process-wide).
#pragma once

#include <string>

#include "Plinth/ErrorInfo.h"
#include "Plinth/SharedBuffer.h"

namespace Public {
namespace Plinth {

class File {
public:
	File(const std::string& path = std::string()) : path_(path) {}
	const std::string& path() const { return path_; }

	// mode 0: true when the path exists (file or folder). Otherwise mode holds the
	// access bits 2 (write) and 4 (read) to test for the calling process.
	static bool access(const std::string& path, int mode);
	// Creates the folder and its missing parents; a trailing separator is allowed.
	// An existing folder is success.
	static ErrorInfo makeDirectory(const std::string& path);
	// Deletes a file (or an empty folder); a missing path is success.
	static ErrorInfo remove(const std::string& path);
	// Creates or replaces the file with the bytes. The bytes go to a temporary file
	// beside it that is then renamed over it, so readers and crashes see either the
	// old or the new content, never a part. An empty buffer makes an empty file.
	static ErrorInfo save(const std::string& path, const SharedBuffer& bytes);
	// The whole file; an empty buffer when it is missing or unreadable.
	static SharedBuffer load(const std::string& path);
	// The whole file into content when it holds at most maxBytes; reads no more than
	// maxBytes + 1 bytes. Fails (content empty) when it is missing, unreadable or larger.
	static ErrorInfo loadAtMost(const std::string& path, size_t maxBytes, std::string& content);

	// Folder of the running executable, without a trailing separator.
	static std::string getExcutableFileFullPath();
	// File name of the running executable, without its folder.
	static std::string getExcutableFileName();

	static ErrorInfo setCurrentDirectory(const std::string& path);
	static std::string getCurrentDirectory();

private:
	std::string path_;
};

}  // namespace Plinth
}  // namespace Public
