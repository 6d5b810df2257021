// Which threads are running callbacks of which key (a handler owner, the status
// callback), so that a caller can wait until none of a key runs any more.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace Zelmora {
namespace MQ {

class ActivityTracker {
public:
	void enter(const void* key);
	void leave(const void* key);

	// Waits until no thread runs a callback of key (or of any key), apart from threads
	// that are themselves waiting here: the caller's own callback and callbacks that
	// wait in turn cannot finish while we wait for them.
	void waitIdle(const void* key);
	void waitAllIdle();

	// Marks a running callback for the lifetime of the scope.
	class Scope {
	public:
		Scope(ActivityTracker& tracker, const void* key) : tracker_(tracker), key_(key) {}
		~Scope() { tracker_.leave(key_); }
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;

	private:
		ActivityTracker& tracker_;
		const void* key_;
	};

private:
	void wait(const void* key, bool all);
	bool idle(const void* key, bool all) const;

	std::mutex mutex_;
	std::condition_variable changed_;
	std::multimap<const void*, std::thread::id> running_;
	std::multiset<std::thread::id> waiting_;
};

}  // namespace MQ
}  // namespace Zelmora
