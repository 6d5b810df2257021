// In-process lock and machine-wide named lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Base/LockInterfaces.h"

namespace Public {
namespace Plinth {

// Recursive, so a thread that already holds it can take it again.
class Mutex : public IMutexInterface {
public:
	Mutex() {}
	~Mutex() override {}
	Mutex(const Mutex&) = delete;
	Mutex& operator=(const Mutex&) = delete;

	bool tryEnter() override { return mutex_.try_lock(); }
	bool enter() override {
		mutex_.lock();
		return true;
	}
	bool leave() override {
		mutex_.unlock();
		return true;
	}

private:
	std::recursive_mutex mutex_;
};

// A machine-wide lock by name: a lock file in the product's runtime folder
// (ZL_RUNTIME_DIR, default /run/zelmora). Held until released or the process ends;
// the system frees it when the holder dies. Not inherited by child processes.
class NamedMutex : public IMutexInterface {
public:
	explicit NamedMutex(const std::string& name);
	~NamedMutex() override;
	NamedMutex(const NamedMutex&) = delete;
	NamedMutex& operator=(const NamedMutex&) = delete;

	// True when this object now holds the name (also when it already did).
	bool tryEnter() override;
	bool enter() override;
	bool leave() override;

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

}  // namespace Plinth
}  // namespace Public
