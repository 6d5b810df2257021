// A shared library loaded for the life of the object (and of its copies, which
// share it). Failures are logged with the path and the loader's reason.
#pragma once

#include <memory>
#include <string>

namespace Public {
namespace Plinth {

class DynamicLib {
public:
	// unloadOnRelease false keeps the library loaded after the last copy is gone,
	// for code that may still run afterwards.
	DynamicLib(bool unloadOnRelease = true);
	DynamicLib(const DynamicLib& other) : data_(other.data_) {}
	DynamicLib& operator=(const DynamicLib& other) {
		data_ = other.data_;
		return *this;
	}
	virtual ~DynamicLib();

	// Loads the library at path, resolving all its symbols now. A path without the
	// library suffix ".so" that names no file is tried with it. Replaces a library
	// this object held before. False on failure.
	bool load(const std::string& path);
	// Address of the exported symbol; null when absent or nothing is loaded.
	void* getProcAddr(const std::string& name) const;

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
};

}  // namespace Plinth
}  // namespace Public
