// A directory entry as Directory::read fills it.
#pragma once

#include <cstdint>
#include <string>

namespace Public {
namespace Plinth {

struct Dirent {
	std::string name;       // file name without directory
	std::string path;       // full path
	std::string reserved;   // not read by the system
	std::string extension;  // without the dot
	uint32_t type = 0;      // 1 regular file, 2 directory, 0 other
	uint32_t attributes = 0;  // file mode bits
	uint32_t sizeLow = 0;     // size in bytes, low and high 32 bits
	uint32_t sizeHigh = 0;
	uint32_t createTime = 0;  // seconds since 1970 (creation time 0 where the file system keeps none)
	uint32_t accessTime = 0;
	uint32_t modifyTime = 0;
};

}  // namespace Plinth
}  // namespace Public
