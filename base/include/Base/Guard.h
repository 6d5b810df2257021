// Holds an IMutexInterface for the length of a block.
#pragma once

#include <memory>

#include "Base/LockInterfaces.h"

namespace Public {
namespace Plinth {

class Guard {
public:
	// A null mutex makes the guard do nothing.
	explicit Guard(IMutexInterface* mutex) : mutex_(mutex) {
		if (mutex_ != nullptr) mutex_->enter();
	}
	// Keeps the mutex alive while the guard lives.
	explicit Guard(const std::shared_ptr<IMutexInterface>& mutex) : mutex_(mutex.get()), keepAlive_(mutex) {
		if (mutex_ != nullptr) mutex_->enter();
	}
	~Guard() {
		if (mutex_ != nullptr) mutex_->leave();
		keepAlive_.reset();
	}

	Guard(const Guard&) = delete;
	Guard& operator=(const Guard&) = delete;

private:
	IMutexInterface* mutex_;
	std::shared_ptr<IMutexInterface> keepAlive_;
};

}  // namespace Plinth
}  // namespace Public
