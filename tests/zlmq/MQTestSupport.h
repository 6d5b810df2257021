// Helpers of the message-queue tests: endpoints (pool, identity, connection client),
// a thread-safe log of response callbacks, and waits for connection and service.
#pragma once

#include "Plinth/Network/IOWorker.h"
#include "Protocol/Protocol.h"
#include "ZLMQ/ZLMQClient.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZlTestSupport/Wait.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZlTest {

using Zelmora::MQ::Address;
using Zelmora::MQ::Connection;
using Zelmora::MQ::Message;
using Zelmora::MQ::ZLMQConnectionClient;
using Zelmora::MQ::ZLSystem;

// Every call of the response callbacks it hands out, with the calling thread.
class ResponseLog {
public:
	ResponseLog() : state_(std::make_shared<State>()) {}

	Connection::ResponseCallback callback() const {
		std::shared_ptr<State> state = state_;
		return Connection::ResponseCallback([state](const std::shared_ptr<Message>& response) {
			std::lock_guard<std::mutex> lock(state->mutex);
			state->responses.push_back(response);
			state->threads.push_back(std::this_thread::get_id());
		});
	}
	size_t count() const {
		std::lock_guard<std::mutex> lock(state_->mutex);
		return state_->responses.size();
	}
	bool waitCount(size_t wanted, int timeoutMs = 5000) const {
		return waitUntil([&] { return count() >= wanted; }, timeoutMs);
	}
	std::shared_ptr<Message> at(size_t index) const {
		std::lock_guard<std::mutex> lock(state_->mutex);
		return index < state_->responses.size() ? state_->responses[index] : nullptr;
	}
	std::thread::id threadAt(size_t index) const {
		std::lock_guard<std::mutex> lock(state_->mutex);
		return index < state_->threads.size() ? state_->threads[index] : std::thread::id();
	}

private:
	struct State {
		std::mutex mutex;
		std::vector<std::shared_ptr<Message>> responses;
		std::vector<std::thread::id> threads;
	};
	std::shared_ptr<State> state_;
};

// One identity with its own pool and connection client.
struct Endpoint {
	std::shared_ptr<Public::Network::IOWorker> pool;
	std::shared_ptr<ZLSystem> system;
	std::shared_ptr<ZLMQConnectionClient> client;

	Endpoint(Zelmora::MQ::KvoProtoZLMQRoleType role, const std::string& name, unsigned threads = 4)
		: pool(std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(threads))),
		  system(std::make_shared<ZLSystem>(pool, role, name)),
		  client(Zelmora::MQ::ZLMQClient(pool, system).createConnectionClient(Zelmora::MQ::ConnectionType_Message)) {}
	~Endpoint() {
		// The client first: its handlers run on the pool.
		client.reset();
	}

	Address address() const { return system->address(); }
	bool waitConnected(int timeoutMs = 10000) const {
		return waitUntil([&] { return client->connectionStatus() == Public::Network::NetStatus_Connected; }, timeoutMs);
	}
	std::shared_ptr<Connection> connection() const { return client->connection(); }
};

const char pingTopic[] = "zltest_ping";

// Serves pingTopic on endpoint: an empty success.
inline void servePing(Endpoint& endpoint) {
	static char owner;
	endpoint.client->subscribe(pingTopic, &owner,
							   Zelmora::MQ::ZLDispatcher::RequestHandler([](const std::shared_ptr<Message>& request) {
								   return request->buildResponse(Public::Plinth::ErrorInfo(), nullptr);
							   }),
							   Zelmora::MQ::ZLDispatcher::NotifyHandler());
}

// True once a ping from requester to the addressee is answered: the broker has then
// taken every subscription the addressee made before its ping subscription.
inline bool waitServed(const Endpoint& requester, const Address& to, int timeoutMs = 10000) {
	return waitUntil(
		[&] {
			std::shared_ptr<Connection> conn = requester.connection();
			if (!conn) return false;
			ResponseLog log;
			conn->pushRawRequest(to, pingTopic, Public::Plinth::SharedBuffer(), Zelmora::MQ::ZLProtoMessageLevel_Normal,
								 log.callback(), 1000);
			if (!log.waitCount(1, 2000)) return false;
			return !log.at(0)->errorInfo();
		},
		timeoutMs, 20);
}

inline Zelmora::Protocol::ZLProtoString textBody(const std::string& value) {
	Zelmora::Protocol::ZLProtoString body;
	body.value = value;
	return body;
}

// The ZLProtoString value of a message body, or "<unparsed>".
inline std::string textOf(const std::shared_ptr<Message>& message) {
	Zelmora::Protocol::ZLProtoString body;
	if (!message || !message->parseBody(&body, false)) return "<unparsed>";
	return body.value;
}

}  // namespace ZlTest
