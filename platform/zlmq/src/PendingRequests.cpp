/*
 * Keeps the unanswered requests in a table with a second index by deadline. Whoever removes an
 * entry first under the mutex, a response or a failure, decides what its callback gets. complete()
 * runs the callback on its caller's thread; failures, time-outs and posted work go through one
 * first-in, first-out queue that the library thread empties. Callbacks run with the mutex
 * released, so they may call back into this class. The state is shared with the thread, which can
 * therefore outlive the PendingRequests object.
 */
#include "PendingRequests.h"

#include "Base/Log.h"
#include "ThreadName.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>

namespace Zelmora {
namespace MQ {

using Public::Plinth::ErrorInfo;
using Public::Plinth::SharedBuffer;
using Public::Plinth::logPrint;
typedef std::chrono::steady_clock Clock;

namespace {

struct Waiting {
	std::string topic;
	PendingRequests::ResponseCallback onResponse;
	int timeoutMs = 0;
	// This request's entry in deadlines, so it can be erased without a search and without touching
	// another request that has the same time point. Multimap iterators stay valid while other
	// entries come and go.
	std::multimap<Clock::time_point, uint64_t>::iterator deadline;
};

struct Task {
	PendingRequests::ResponseCallback onResponse;
	std::shared_ptr<Message> response;
	std::function<void()> work;
};

// Exceptions stop here: one leaving the library thread's function would end the process, and one
// leaving complete() would keep its mark in running, so that waitDrained() on another thread would
// wait for ever.
void runTask(const Task& task) {
	try {
		if (task.work)
			task.work();
		else
			task.onResponse(task.response);
	} catch (const std::exception& error) {
		logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "callback ended by exception: %s",
				 std::string(error.what()));
	} catch (...) {
		logPrint(Public::Plinth::LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "callback ended by an unknown exception");
	}
}

}  // namespace

struct PendingRequests::State {
	ResponseFactory makeResponse;
	std::mutex mutex;
	std::condition_variable wake;     // the library thread: a task, an earlier deadline, stopping
	std::condition_variable drained;  // waitDrained: something finished or went away
	// The deadline the library thread sleeps until; an add() later than it needs no wake-up,
	// which keeps a request from costing a thread switch.
	Clock::time_point sleepsUntil = Clock::time_point::max();
	// With distinct ids, each entry here has one partner in deadlines. Both go in the same locked
	// step, which is why expire() can use the result of find() unchecked.
	std::map<uint64_t, Waiting> waiting;
	std::multimap<Clock::time_point, uint64_t> deadlines;
	std::deque<Task> tasks;
	// A multiset, because a callback on the library thread that calls waitDrained() runs further
	// tasks inside itself and so enters the same thread id twice.
	std::multiset<std::thread::id> running;
	std::thread::id libraryThread;
	bool stopping = false;

	// Moves a waiting request into the task queue as a failure; under mutex.
	void queueFailure(std::map<uint64_t, Waiting>::iterator it, const ErrorInfo& failure) {
		Task task;
		task.onResponse = it->second.onResponse;
		task.response = makeResponse(it->second.topic, SharedBuffer(), failure);
		deadlines.erase(it->second.deadline);
		waiting.erase(it);
		tasks.push_back(task);
	}

	// Earliest deadline first, and one equal to now counts as passed. queueFailure() erases the
	// front entry, which moves the loop on.
	void expire(Clock::time_point now) {
		while (!deadlines.empty() && deadlines.begin()->first <= now) {
			auto it = waiting.find(deadlines.begin()->second);
			std::string text = "no response on " + it->second.topic + " within " + std::to_string(it->second.timeoutMs) + " ms";
			queueFailure(it, ErrorInfo(MQError_Timeout, text));
		}
	}

	bool othersRunning() const {
		std::thread::id self = std::this_thread::get_id();
		for (const std::thread::id& id : running)
			if (id != self) return true;
		return false;
	}

	// Runs the front task with the mutex released; under mutex.
	void runFront(std::unique_lock<std::mutex>& lock) {
		Task task = std::move(tasks.front());
		tasks.pop_front();
		auto mark = running.insert(std::this_thread::get_id());
		lock.unlock();
		runTask(task);
		task = Task();  // release what the callback held before taking the mutex again
		lock.lock();
		running.erase(mark);
		drained.notify_all();
	}
};

PendingRequests::PendingRequests(const ResponseFactory& makeResponse) : state_(std::make_shared<State>()) {
	state_->makeResponse = makeResponse;
	std::shared_ptr<State> state = state_;
	thread_ = std::thread([state] { run(state); });
	std::lock_guard<std::mutex> lock(state_->mutex);
	state_->libraryThread = thread_.get_id();
}

PendingRequests::~PendingRequests() {
	failAll(ErrorInfo(MQError_Stopped, "the connection was closed"));
	{
		// Set under the mutex, so that the library thread cannot test stopping, miss the
		// notification and then go to sleep.
		std::lock_guard<std::mutex> lock(state_->mutex);
		state_->stopping = true;
	}
	state_->wake.notify_all();
	if (thread_.get_id() == std::this_thread::get_id())
		thread_.detach();  // released by one of its own callbacks; it ends after that one
	else
		thread_.join();
}

void PendingRequests::run(const std::shared_ptr<State>& state) {
	nameThisThread("zlmq-events");
	std::unique_lock<std::mutex> lock(state->mutex);
	for (;;) {
		state->expire(Clock::now());
		if (!state->tasks.empty()) {
			state->runFront(lock);
			continue;
		}
		// Tested only once the queue is empty, so the failures queued by the destructor's
		// failAll() are still delivered before the thread ends.
		if (state->stopping) return;
		state->drained.notify_all();  // the queue is empty now
		// A copy: the entry may go while we sleep.
		state->sleepsUntil = state->deadlines.empty() ? Clock::time_point::max() : state->deadlines.begin()->first;
		if (state->deadlines.empty())
			state->wake.wait(lock);
		else
			state->wake.wait_until(lock, state->sleepsUntil);
		state->sleepsUntil = Clock::time_point::min();  // awake: add() need not wake us
	}
}

void PendingRequests::add(uint64_t id, const std::string& topic, const ResponseCallback& onResponse, int timeoutMs) {
	std::lock_guard<std::mutex> lock(state_->mutex);
	Waiting entry;
	entry.topic = topic;
	entry.onResponse = onResponse;
	entry.timeoutMs = timeoutMs;
	Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
	entry.deadline = state_->deadlines.emplace(deadline, id);
	state_->waiting.emplace(id, entry);
	// A thread sleeping until 500 ms from now must wake for a deadline at 200 ms, but not for one
	// at 1000 ms, which it finds when it next looks at deadlines.
	if (deadline < state_->sleepsUntil) state_->wake.notify_all();
}

bool PendingRequests::complete(uint64_t id, const SharedBuffer& body, const ErrorInfo& result) {
	std::unique_lock<std::mutex> lock(state_->mutex);
	auto it = state_->waiting.find(id);
	if (it == state_->waiting.end()) return false;
	Task task;
	task.onResponse = it->second.onResponse;
	task.response = state_->makeResponse(it->second.topic, body, result);
	state_->deadlines.erase(it->second.deadline);
	state_->waiting.erase(it);
	// Marked before the mutex is released; otherwise waitDrained() could find the table empty and
	// return while this callback is still to run.
	auto mark = state_->running.insert(std::this_thread::get_id());
	lock.unlock();
	runTask(task);
	task = Task();
	lock.lock();
	state_->running.erase(mark);
	state_->drained.notify_all();
	return true;
}

void PendingRequests::fail(uint64_t id, const ErrorInfo& failure) {
	std::lock_guard<std::mutex> lock(state_->mutex);
	auto it = state_->waiting.find(id);
	if (it == state_->waiting.end()) return;
	state_->queueFailure(it, failure);
	state_->wake.notify_all();
}

void PendingRequests::failAll(const ErrorInfo& failure) {
	std::lock_guard<std::mutex> lock(state_->mutex);
	if (state_->waiting.empty()) return;
	while (!state_->waiting.empty()) state_->queueFailure(state_->waiting.begin(), failure);
	state_->wake.notify_all();
}

void PendingRequests::failUpTo(uint64_t lastId, const ErrorInfo& failure) {
	std::lock_guard<std::mutex> lock(state_->mutex);
	bool failed = false;
	// The map is ordered by id, so the loop ends at the first larger one: with 3, 5 and 8 waiting
	// and lastId 5, the first two fail and 8 goes on waiting.
	while (!state_->waiting.empty() && state_->waiting.begin()->first <= lastId) {
		state_->queueFailure(state_->waiting.begin(), failure);
		failed = true;
	}
	if (failed) state_->wake.notify_all();
}

void PendingRequests::post(const std::function<void()>& task) {
	std::lock_guard<std::mutex> lock(state_->mutex);
	Task entry;
	entry.work = task;
	state_->tasks.push_back(entry);
	state_->wake.notify_all();
}

void PendingRequests::waitDrained() {
	std::unique_lock<std::mutex> lock(state_->mutex);
	bool onLibraryThread = std::this_thread::get_id() == state_->libraryThread;
	for (;;) {
		// No other thread empties the queue, so sleeping here with tasks left in it would never
		// end.
		if (onLibraryThread && !state_->tasks.empty()) {
			state_->runFront(lock);
			continue;
		}
		if (state_->waiting.empty() && state_->tasks.empty() && !state_->othersRunning()) return;
		state_->drained.wait(lock);
	}
}

}  // namespace MQ
}  // namespace Zelmora
