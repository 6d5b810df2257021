/*
 * Loads a shared library and looks up its symbols, with one mutex guarding the handle and path. A
 * new load() releases the previous library first, so a failed load leaves none.
 */
#include "Plinth/DynamicLib.h"

#include "Base/Log.h"

#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

namespace Public {
namespace Plinth {

struct DynamicLib::PrivateData {
	bool unloadOnRelease = true;
	mutable std::mutex mutex;
	void* handle = nullptr;
	std::string path;

	// With unloadOnRelease off, the handle is forgotten but the library stays mapped, so pointers
	// into it remain valid.
	void unload() {
		if (handle != nullptr && unloadOnRelease) ::dlclose(handle);
		handle = nullptr;
	}
	~PrivateData() { unload(); }
};

namespace {

const char librarySuffix[] = ".so";

// Looks at the last path component only and accepts ".so" anywhere in it, so "libz.so.1" counts as
// complete.
bool hasLibrarySuffix(const std::string& path) {
	size_t slash = path.find_last_of('/');
	std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
	return name.find(".so") != std::string::npos;
}

}  // namespace

DynamicLib::DynamicLib(bool unloadOnRelease) : data_(std::make_shared<PrivateData>()) {
	data_->unloadOnRelease = unloadOnRelease;
}

DynamicLib::~DynamicLib() {}

bool DynamicLib::load(const std::string& path) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	data_->unload();
	data_->path.clear();
	if (path.empty()) {
		logPrint(LOG_Level_ERROR, __FILE__, "DynamicLib::load", __LINE__, "load library: no path given");
		return false;
	}
	std::string actual = path;
	// An existing file is taken as named; otherwise "plugin" becomes "plugin.so".
	if (::access(path.c_str(), F_OK) != 0 && !hasLibrarySuffix(path)) actual = path + librarySuffix;

	::dlerror();
	// RTLD_NOW makes unresolved functions fail here instead of at their first call.
	void* handle = ::dlopen(actual.c_str(), RTLD_NOW | RTLD_LOCAL);
	if (handle == nullptr) {
		const char* reason = ::dlerror();
		logPrint(LOG_Level_ERROR, __FILE__, "DynamicLib::load", __LINE__, "load library %s failed: %s", actual,
				 std::string(reason != nullptr ? reason : "unknown reason"));
		return false;
	}
	data_->handle = handle;
	data_->path = actual;
	return true;
}

void* DynamicLib::getProcAddr(const std::string& name) const {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->handle == nullptr) return nullptr;
	::dlerror();
	void* address = ::dlsym(data_->handle, name.c_str());
	// A symbol whose address really is null ends up here too, with no dlerror text.
	if (address == nullptr) {
		const char* reason = ::dlerror();
		logPrint(LOG_Level_WARN, __FILE__, "DynamicLib::getProcAddr", __LINE__, "library %s has no export %s: %s",
				 data_->path, name, std::string(reason != nullptr ? reason : "null symbol"));
	}
	return address;
}

}  // namespace Plinth
}  // namespace Public
