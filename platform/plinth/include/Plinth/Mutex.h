// In-process lock and machine-wide named lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Base/LockInterfaces.h"
#include "Plinth/ErrorInfo.h"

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

// A machine-wide lock by name: a lock file in the account's runtime folder
// (Plinth/RuntimeFolder.h), readable and lockable by that account only. Held until
// released or the process ends; the system frees it when the holder dies. Not
// inherited by child processes. A lock file that is not the account's own (another
// owner, a link) is never used.
class NamedMutex : public IMutexInterface {
public:
	explicit NamedMutex(const std::string& name);
	~NamedMutex() override;
	NamedMutex(const NamedMutex&) = delete;
	NamedMutex& operator=(const NamedMutex&) = delete;

	enum class Attempt {
		// This object holds the name now (also when it already did).
		Held,
		// Another holder has it.
		TakenByAnother,
		// The lock file could not be opened or is not ours: nobody's hold was seen.
		NotOpened,
	};
	// tryEnter telling its outcomes apart; failure, when given, gets the reason of NotOpened.
	Attempt tryTake(ErrorInfo* failure = nullptr);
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
