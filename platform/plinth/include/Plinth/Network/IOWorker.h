// A pool of worker threads that run posted events.
#pragma once

#include <cstdint>
#include <memory>

#include "Base/Function.h"

namespace Public {
namespace Network {

class IOWorker {
public:
	// Number of worker threads.
	class ThreadNum {
	public:
		ThreadNum(uint32_t count) : num_(count) {}
		// perProcessor x processors, raised to minimum, then capped at maximum.
		ThreadNum(uint32_t perProcessor, uint32_t minimum, uint32_t maximum);
		~ThreadNum() {}
		uint32_t getNum() const { return num_; }

	private:
		uint32_t num_;
	};

	// Base of the parameters handed to postEvent; callers derive their own.
	class EventParam {
	public:
		EventParam() {}
		EventParam(const EventParam&) {}
		EventParam& operator=(const EventParam&) { return *this; }
		virtual ~EventParam() {}
	};

	typedef Public::Plinth::Function<void (*)(const std::shared_ptr<EventParam>&)> EventCallback;

	// Starts the threads at once. priority is accepted for the callers' sake; the
	// workers run at the process's normal scheduling priority.
	IOWorker(const ThreadNum& threads, int priority = 0);
	// Stops the threads after the events already running; queued events are dropped.
	~IOWorker();
	IOWorker(const IOWorker&) = delete;
	IOWorker& operator=(const IOWorker&) = delete;

	// Runs callback(param) once on one of the pool's threads; events may run in
	// parallel. False when the pool is stopping.
	bool postEvent(const EventCallback& callback, const std::shared_ptr<EventParam>& param);

	uint32_t threadCount() const;

private:
	struct PrivateData;
	std::unique_ptr<PrivateData> data_;
};

}  // namespace Network
}  // namespace Public
