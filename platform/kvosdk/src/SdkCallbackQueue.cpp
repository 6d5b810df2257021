/*
 * Runs posted jobs one at a time on a thread whose mutex, condition variable and job queue live in
 * a shared State, reached by post and stop through state_ and by the thread through its own
 * reference.
 */
#include "SdkCallbackQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace Zelmora {
namespace Kvo {

struct SdkCallbackQueue::State {
	std::mutex mutex;
	std::condition_variable wake;
	std::deque<std::function<void()>> jobs;
	bool stopping = false;

	// The thread keeps the state alive, so that it may outlive the queue object.
	static void run(std::shared_ptr<State> state) {
		std::unique_lock<std::mutex> lock(state->mutex);
		for (;;) {
			state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
			// Stopping ends the loop only once the queue is empty, so jobs queued before stop
			// still run.
			if (state->jobs.empty()) return;
			std::function<void()> job = std::move(state->jobs.front());
			state->jobs.pop_front();
			lock.unlock();
			job();
			// Destroys the job's captures while the mutex is free, since a captured object's
			// destructor may call post or stop.
			job = nullptr;
			lock.lock();
		}
	}
};

SdkCallbackQueue::SdkCallbackQueue() : state_(std::make_shared<State>()) {
	std::shared_ptr<State> state = state_;
	thread_ = std::thread([state] { State::run(state); });
}

SdkCallbackQueue::~SdkCallbackQueue() { stop(); }

void SdkCallbackQueue::post(std::function<void()> job) {
	{
		std::lock_guard<std::mutex> lock(state_->mutex);
		if (!state_->stopping) {
			state_->jobs.push_back(std::move(job));
			state_->wake.notify_one();
			return;
		}
	}
	job();
}

void SdkCallbackQueue::stop() {
	{
		std::lock_guard<std::mutex> lock(state_->mutex);
		state_->stopping = true;
		state_->wake.notify_one();
	}
	if (!thread_.joinable()) return;
	// A thread cannot join itself, so a stop called from within a job detaches.
	if (std::this_thread::get_id() == thread_.get_id()) thread_.detach();
	else thread_.join();
}

}  // namespace Kvo
}  // namespace Zelmora
