// A scratch file of this process for harnesses whose reader takes a path.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline const std::string& fuzzScratchPath() {
	static const std::string path = [] {
		const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
		return std::string(folder) + "/zl-fuzz-" + std::to_string(getpid());
	}();
	return path;
}

inline void writeFuzzScratch(const uint8_t* data, size_t size) {
	FILE* file = std::fopen(fuzzScratchPath().c_str(), "wb");
	if (file == nullptr) return;
	if (size > 0) std::fwrite(data, 1, size, file);
	std::fclose(file);
}
