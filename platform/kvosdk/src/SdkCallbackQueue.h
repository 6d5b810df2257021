// The SDK thread on which asynchronous answers reach their callers: one thread, in
// order. Stopping runs what is still queued, so that no answer is lost; stopping
// from the SDK thread itself lets the thread finish on its own.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace Zelmora {
namespace Kvo {

class SdkCallbackQueue {
public:
	SdkCallbackQueue();
	~SdkCallbackQueue();
	SdkCallbackQueue(const SdkCallbackQueue&) = delete;
	SdkCallbackQueue& operator=(const SdkCallbackQueue&) = delete;

	// Runs job on the SDK thread; after stop, on the calling thread.
	void post(std::function<void()> job);
	void stop();

private:
	struct State;
	std::shared_ptr<State> state_;
	std::thread thread_;
};

}  // namespace Kvo
}  // namespace Zelmora
