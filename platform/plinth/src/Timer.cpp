#include "Plinth/Timer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace Public {
namespace Plinth {

// Each start begins a new generation with a thread of its own; stop and restart move
// on to the next generation, and threads of older ones end without calling again.
// callbackRunning keeps callbacks one at a time even while a restarted timer's new
// thread overlaps an old callback that is still running. A start while a stop is
// under way (stopAndWait waiting, or from a callback that was stopped) is refused:
// otherwise a callback that restarts its timer would keep it alive for ever.
struct Timer::PrivateData {
	typedef std::chrono::steady_clock Clock;

	std::mutex mutex;
	std::condition_variable changed;
	uint64_t generation = 0;
	// The generation the last stop began; threads of older ones were stopped.
	uint64_t stoppedGeneration = 0;
	int waitingStops = 0;
	bool callbackRunning = false;
	int liveThreads = 0;

	static void run(std::shared_ptr<PrivateData> self, uint64_t generation, Proc proc, uint32_t delayMs,
					uint32_t periodMs, unsigned long param);
	void waitIdle();
};

namespace {

// The timer whose thread this is, so that a callback that stops or releases its own
// timer does not wait for itself.
thread_local const void* currentTimer = nullptr;
thread_local uint64_t currentGeneration = 0;

}  // namespace

void Timer::PrivateData::run(std::shared_ptr<PrivateData> self, uint64_t generation, Proc proc, uint32_t delayMs,
							 uint32_t periodMs, unsigned long param) {
	currentTimer = self.get();
	currentGeneration = generation;
	auto stale = [&] { return self->generation != generation; };
	std::unique_lock<std::mutex> lock(self->mutex);
	Clock::time_point due = Clock::now() + std::chrono::milliseconds(delayMs);
	for (;;) {
		if (self->changed.wait_until(lock, due, stale)) break;
		self->changed.wait(lock, [&] { return stale() || !self->callbackRunning; });
		if (stale()) break;
		self->callbackRunning = true;
		lock.unlock();
		// The next call is due a period after this one began: calls never come closer than
		// a period, and after a late or long call there is no burst to catch up.
		due = Clock::now() + std::chrono::milliseconds(periodMs);
		proc(param);
		lock.lock();
		self->callbackRunning = false;
		self->changed.notify_all();
		if (periodMs == 0) break;
	}
	// The callback's captures may own the timer itself; release them unlocked.
	lock.unlock();
	proc = Proc();
	lock.lock();
	--self->liveThreads;
	self->changed.notify_all();
}

void Timer::PrivateData::waitIdle() {
	std::unique_lock<std::mutex> lock(mutex);
	int own = currentTimer == this ? 1 : 0;
	changed.wait(lock, [&] { return liveThreads <= own; });
}

Timer::Timer(const std::string& name) : data_(std::make_shared<PrivateData>()), name_(name) {}

Timer::~Timer() { stopAndWait(); }

bool Timer::start(const Proc& proc, uint32_t delayMs, uint32_t periodMs, unsigned long param) {
	std::lock_guard<std::mutex> lock(data_->mutex);
	if (data_->waitingStops > 0) return false;
	if (currentTimer == data_.get() && currentGeneration < data_->stoppedGeneration) return false;
	uint64_t generation = ++data_->generation;
	data_->changed.notify_all();
	if (proc.empty()) return false;
	try {
		std::thread thread(&PrivateData::run, data_, generation, proc, delayMs, periodMs, param);
		thread.detach();
	} catch (const std::system_error&) {
		return false;
	}
	++data_->liveThreads;
	return true;
}

bool Timer::stop() {
	std::lock_guard<std::mutex> lock(data_->mutex);
	data_->stoppedGeneration = ++data_->generation;
	data_->changed.notify_all();
	return true;
}

bool Timer::stopAndWait() {
	{
		std::lock_guard<std::mutex> lock(data_->mutex);
		++data_->waitingStops;
		data_->stoppedGeneration = ++data_->generation;
		data_->changed.notify_all();
	}
	data_->waitIdle();
	std::lock_guard<std::mutex> lock(data_->mutex);
	--data_->waitingStops;
	return true;
}

const std::string& Timer::name() const { return name_; }

}  // namespace Plinth
}  // namespace Public
