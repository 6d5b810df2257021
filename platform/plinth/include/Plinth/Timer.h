// A named timer: calls a callback after a delay and then every period on a thread of
// its own (never the caller's), one callback at a time. Held by shared pointer.
// stopAndWait() and the destructor wait for a callback in progress; nothing runs after.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Base/Function.h"

namespace Public {
namespace Plinth {

class Timer {
public:
	typedef Function<void (*)(unsigned long)> Proc;

	explicit Timer(const std::string& name);
	// Waits for a callback in progress unless called from that callback.
	~Timer();
	Timer(const Timer&) = delete;
	Timer& operator=(const Timer&) = delete;

	// First call after delayMs (0: at once), then every periodMs (0: only once), with
	// param. Replaces an earlier start. False for an empty proc, when no thread starts,
	// while stopAndWait (or the destructor) waits, and from a callback whose run was
	// stopped: a stop cannot be outlived by a start made while it was under way.
	bool start(const Proc& proc, uint32_t delayMs, uint32_t periodMs, unsigned long param = 0);
	// No callback starts after this; one in progress may still be running.
	bool stop();
	// As stop, then waits for a callback in progress (not when called from the callback).
	bool stopAndWait();
	const std::string& name() const;

private:
	struct PrivateData;
	std::shared_ptr<PrivateData> data_;
	std::string name_;
};

}  // namespace Plinth
}  // namespace Public
