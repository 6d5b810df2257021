// Helpers of the storage tests: a private temporary folder and whole-file reads.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

#include <filesystem>

namespace StorageTest {

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
	TempDir() {
		std::string pattern = (std::filesystem::temp_directory_path() / "zl-storage-XXXXXX").string();
		char* made = mkdtemp(&pattern[0]);
		if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
		path_ = pattern;
	}
	~TempDir() {
		std::error_code ignored;
		std::filesystem::remove_all(path_, ignored);
	}
	TempDir(const TempDir&) = delete;
	TempDir& operator=(const TempDir&) = delete;

	std::string file(const std::string& name) const { return path_ + "/" + name; }
	const std::string& path() const { return path_; }

private:
	std::string path_;
};

inline bool exists(const std::string& path) {
	struct stat info;
	return ::stat(path.c_str(), &info) == 0;
}

inline std::string readFile(const std::string& path) {
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace StorageTest
