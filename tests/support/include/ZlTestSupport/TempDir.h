// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away.
#pragma once

#include <string>

namespace ZlTest {

class TempDir {
public:
	explicit TempDir(const std::string& prefix = "zltest");
	~TempDir();
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	const std::string& path() const { return path_; }
	// path() + "/" + name.
	std::string file(const std::string& name) const;

private:
	std::string path_;
};

// Whole content of a file; empty when it cannot be read.
std::string readTextFile(const std::string& path);
// Writes content through a temporary file and a rename; false on failure.
bool writeTextFile(const std::string& path, const std::string& content);

}  // namespace ZlTest
