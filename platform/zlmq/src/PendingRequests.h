// The requests of one connection that wait for their response, and the connection's
// library thread: it delivers failures (time-out, connection lost, stopped) and status
// events in order. Each request's callback is called exactly once.
#pragma once

#include "Plinth/ErrorInfo.h"
#include "Plinth/SharedBuffer.h"
#include "ZLMQ/Connection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace Zelmora {
namespace MQ {

class PendingRequests {
public:
	typedef Connection::ResponseCallback ResponseCallback;
	// Builds the response handed to a callback (received, or a failure).
	typedef std::function<std::shared_ptr<Message>(const std::string& topic, const Public::Plinth::SharedBuffer& body,
												   const Public::Plinth::ErrorInfo& result)>
		ResponseFactory;

	explicit PendingRequests(const ResponseFactory& makeResponse);
	// Fails what still waits with MQError_Stopped, delivers it, ends the thread.
	~PendingRequests();
	PendingRequests(const PendingRequests&) = delete;
	PendingRequests& operator=(const PendingRequests&) = delete;

	void add(uint64_t id, const std::string& topic, const ResponseCallback& onResponse, int timeoutMs);
	// Hands the response to the waiting callback on the calling thread; false when id
	// no longer waits (answered, timed out or failed before).
	bool complete(uint64_t id, const Public::Plinth::SharedBuffer& body, const Public::Plinth::ErrorInfo& result);
	// Fails one, all, or those numbered up to lastId; delivered on the library thread.
	void fail(uint64_t id, const Public::Plinth::ErrorInfo& failure);
	void failAll(const Public::Plinth::ErrorInfo& failure);
	void failUpTo(uint64_t lastId, const Public::Plinth::ErrorInfo& failure);
	// Runs task on the library thread, after what was posted before.
	void post(const std::function<void()>& task);
	// Waits until nothing waits, nothing is queued and no callback runs (the calling
	// thread's own excepted). On the library thread it runs the queue itself.
	void waitDrained();

private:
	struct State;
	static void run(const std::shared_ptr<State>& state);

	std::shared_ptr<State> state_;
	std::thread thread_;
};

}  // namespace MQ
}  // namespace Zelmora
