// Reading the entries of one folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Dirent.h"

namespace Public {
namespace Plinth {

class IDirectory {
public:
	virtual ~IDirectory() {}
	// Fills entry with the next entry; false after the last one.
	virtual bool read(Dirent& entry) = 0;
	// Number of entries in the folder now.
	virtual uint64_t size() const = 0;
};

// Entries come in the order the file system yields them; "." and ".." are skipped.
// Entry type follows symbolic links (a dangling link is type 0). A folder that cannot
// be opened has no entries. Copies share one reading position.
class Directory : public IDirectory {
public:
	explicit Directory(const std::string& path);
	Directory(const Directory& other) : data_(other.data_) {}
	Directory& operator=(const Directory& other) {
		data_ = other.data_;
		return *this;
	}
	~Directory() override;

	bool read(Dirent& entry) override;
	uint64_t size() const override;

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Plinth
}  // namespace Public
