// A fresh temporary folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TempFolder {
public:
	TempFolder() {
		const char* base = std::getenv("TMPDIR");
		std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/osservices.XXXXXX";
		// mkdtemp replaces the X characters in place. On failure path_ stays empty, which the
		// destructor takes as nothing to remove.
		if (::mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
	}
	~TempFolder() {
		std::error_code ignored;
		if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
	}
	// A copy would remove the folder while the other object still uses it.
	TempFolder(const TempFolder&) = delete;
	TempFolder& operator=(const TempFolder&) = delete;

	const std::string& path() const { return path_; }
	std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
	std::string path_;
};
