// Polling against a deadline: the way tests wait for something another thread or
// process does.
#pragma once

#include <chrono>
#include <thread>

namespace ZlTest {

// True as soon as done() is true; false when timeoutMs passed first.
template <typename Predicate>
bool waitUntil(Predicate done, int timeoutMs, int pollMs = 2) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	for (;;) {
		if (done()) return true;
		if (std::chrono::steady_clock::now() >= deadline) return done();
		std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
	}
}

}  // namespace ZlTest
