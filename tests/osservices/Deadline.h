// Polls a condition until it holds or the time is up.
#pragma once

#include <chrono>
#include <thread>

template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs = 5000) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	for (;;) {
		if (condition()) return true;
		if (std::chrono::steady_clock::now() >= deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
}
