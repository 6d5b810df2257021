// A signed 32-bit counter with atomic, fully ordered increments and decrements.
#pragma once

#include <atomic>
#include <cstdint>

namespace Public {
namespace Plinth {

// Keeps one number that starts at zero or at a given value; each ++ and -- is a single atomic step
// whose result belongs to that step alone, while the conversions to int and ! go through value().
class AtomicCount {
public:
	AtomicCount() : count_(0) {}
	explicit AtomicCount(int value) : count_(value) {}
	~AtomicCount() {}

	AtomicCount(const AtomicCount&) = delete;
	AtomicCount& operator=(const AtomicCount&) = delete;

	// Relaxed: orders no other memory.
	int value() const { return count_.load(std::memory_order_relaxed); }
	operator int() const { return value(); }
	bool operator!() const { return value() == 0; }

	int operator++() { return count_.fetch_add(1, std::memory_order_seq_cst) + 1; }
	// From 1, --c returns 0 but c-- returns 1.
	int operator--() { return count_.fetch_sub(1, std::memory_order_seq_cst) - 1; }
	int operator++(int) { return count_.fetch_add(1, std::memory_order_seq_cst); }
	int operator--(int) { return count_.fetch_sub(1, std::memory_order_seq_cst); }

private:
	std::atomic<std::int32_t> count_;
};

}  // namespace Plinth
}  // namespace Public
