/*
 * Runs posted callbacks on a fixed set of threads that share one queue. postEvent appends an event
 * and wakes one thread, which takes it from the front and calls it with its parameter. Events
 * start in posting order but may overlap when there are several threads. Destruction stops the
 * queue, drops what has not started and waits for the callbacks still running.
 */
#include "Plinth/Network/IOWorker.h"

#include "Base/Log.h"
#include "Plinth/Host.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace Public {
namespace Network {

using Public::Plinth::LOG_Level_ERROR;
using Public::Plinth::logPrint;

IOWorker::ThreadNum::ThreadNum(uint32_t perProcessor, uint32_t minimum, uint32_t maximum) {
	uint32_t count = perProcessor * static_cast<uint32_t>(Public::Plinth::Host::getProcessorNum());
	if (count < minimum) count = minimum;
	// The maximum is applied last, so it wins over a larger minimum: 2 per processor on 8
	// processors gives 16, and a maximum of 12 cuts that to 12.
	if (count > maximum) count = maximum;
	num_ = count;
}

namespace {

struct Event {
	IOWorker::EventCallback callback;
	std::shared_ptr<IOWorker::EventParam> param;
};

// Held by the threads too, so a pool released from inside one of its own events
// does not pull the queue away from the thread running that event.
struct Queue {
	std::mutex mutex;
	std::condition_variable wake;
	std::deque<Event> events;
	bool stopping = false;
};

void runWorker(std::shared_ptr<Queue> queue) {
	pthread_setname_np(pthread_self(), "ioworker");
	for (;;) {
		Event event;
		{
			std::unique_lock<std::mutex> lock(queue->mutex);
			queue->wake.wait(lock, [&queue] { return queue->stopping || !queue->events.empty(); });
			// Tested before the queue is looked at, so a stopping pool starts no further event.
			if (queue->stopping) return;
			event = std::move(queue->events.front());
			queue->events.pop_front();
		}
		// The callback runs without the lock, so it may post events itself. An exception leaving
		// the thread function would end the whole process.
		try {
			event.callback(event.param);
		} catch (const std::exception& error) {
			logPrint(LOG_Level_ERROR, __FILE__, "IOWorker", __LINE__, "event ended by exception: %s", std::string(error.what()));
		} catch (...) {
			logPrint(LOG_Level_ERROR, __FILE__, "IOWorker", __LINE__, "event ended by an unknown exception");
		}
	}
}

}  // namespace

struct IOWorker::PrivateData {
	std::shared_ptr<Queue> queue = std::make_shared<Queue>();
	std::vector<std::thread> threads;
};

IOWorker::IOWorker(const ThreadNum& threads, int priority) : data_(new PrivateData) {
	(void)priority;
	// At least one thread, or accepted events would never run.
	uint32_t count = threads.getNum() > 0 ? threads.getNum() : 1;
	data_->threads.reserve(count);
	for (uint32_t i = 0; i < count; ++i) data_->threads.emplace_back(runWorker, data_->queue);
}

IOWorker::~IOWorker() {
	std::deque<Event> dropped;
	{
		std::lock_guard<std::mutex> lock(data_->queue->mutex);
		data_->queue->stopping = true;
		dropped.swap(data_->queue->events);
	}
	data_->queue->wake.notify_all();
	std::thread::id self = std::this_thread::get_id();
	for (std::thread& thread : data_->threads) {
		if (thread.get_id() == self)
			thread.detach();  // released by one of its own events: that thread ends after it
		else
			thread.join();
	}
	// dropped releases the queued events' parameters here, outside the lock.
}

bool IOWorker::postEvent(const EventCallback& callback, const std::shared_ptr<EventParam>& param) {
	{
		std::lock_guard<std::mutex> lock(data_->queue->mutex);
		if (data_->queue->stopping) return false;
		data_->queue->events.push_back(Event{callback, param});
	}
	data_->queue->wake.notify_one();
	return true;
}

uint32_t IOWorker::threadCount() const { return static_cast<uint32_t>(data_->threads.size()); }

}  // namespace Network
}  // namespace Public
