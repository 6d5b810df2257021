/*
 * Gives a test its own directory, removed with its content when the object ends, and reads and
 * writes whole files.
 */
#include "ZlTestSupport/TempDir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace ZlTest {

TempDir::TempDir(const std::string& prefix) {
	static std::atomic<unsigned> counter{0};
	std::random_device random;
	std::error_code error;
	std::filesystem::path base = std::filesystem::temp_directory_path(error);
	if (error) base = "/tmp";
	// create_directory returns false for a name that exists, so another is tried. After 100
	// failures path_ stays empty, which the destructor checks.
	for (int attempt = 0; attempt < 100; ++attempt) {
		std::ostringstream name;
		name << prefix << "-" << std::hex << random() << "-" << counter++;
		std::filesystem::path candidate = base / name.str();
		if (std::filesystem::create_directory(candidate, error)) {
			path_ = candidate.string();
			return;
		}
	}
}

TempDir::~TempDir() {
	if (path_.empty()) return;
	std::error_code error;
	std::filesystem::remove_all(path_, error);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

// A file that cannot be opened reads the same as an empty one.
std::string readTextFile(const std::string& path) {
	std::ifstream file(path, std::ios::binary);
	if (!file) return std::string();
	std::ostringstream bytes;
	bytes << file.rdbuf();
	return bytes.str();
}

bool writeTextFile(const std::string& path, const std::string& content) {
	// The text goes to a side file that is renamed over the target, so a reader does not meet a
	// half-written file. The inner block closes the stream before the rename.
	std::string temporary = path + ".tmp";
	{
		std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
		if (!file) return false;
		file << content;
		if (!file.flush()) return false;
	}
	std::error_code error;
	std::filesystem::rename(temporary, path, error);
	return !error;
}

}  // namespace ZlTest
