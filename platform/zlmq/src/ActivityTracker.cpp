/*
 * Keeps one mark per running callback and parks waiters on a condition variable until the marks
 * left under their key belong to threads that are waiting here too. The marks and the list of
 * waiting threads share one mutex, and both a removed mark and a new waiter wake the others to
 * look again.
 */
#include "ActivityTracker.h"

namespace Zelmora {
namespace MQ {

void ActivityTracker::enter(const void* key) {
	std::lock_guard<std::mutex> lock(mutex_);
	running_.emplace(key, std::this_thread::get_id());
}

void ActivityTracker::leave(const void* key) {
	{
		std::lock_guard<std::mutex> lock(mutex_);
		std::thread::id self = std::this_thread::get_id();
		auto range = running_.equal_range(key);
		for (auto it = range.first; it != range.second; ++it) {
			// A thread can hold two marks under one key when callbacks nest, so a single one goes
			// per leave.
			if (it->second == self) {
				running_.erase(it);
				break;
			}
		}
	}
	changed_.notify_all();
}

void ActivityTracker::waitIdle(const void* key) { wait(key, false); }

void ActivityTracker::waitAllIdle() { wait(nullptr, true); }

void ActivityTracker::wait(const void* key, bool all) {
	std::unique_lock<std::mutex> lock(mutex_);
	auto self = waiting_.insert(std::this_thread::get_id());
	// Someone waiting for us may now see us as blocked.
	changed_.notify_all();
	changed_.wait(lock, [&] { return idle(key, all); });
	waiting_.erase(self);
}

bool ActivityTracker::idle(const void* key, bool all) const {
	auto begin = all ? running_.begin() : running_.lower_bound(key);
	auto end = all ? running_.end() : running_.upper_bound(key);
	for (auto it = begin; it != end; ++it)
		if (waiting_.count(it->second) == 0) return false;
	return true;
}

}  // namespace MQ
}  // namespace Zelmora
