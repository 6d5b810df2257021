/*
 * Subscribes one handler to each topic of the scenario and answers from the scenario's map,
 * recording the request first. start() comes before waitReady(), which sends requests to a topic
 * of the server's own until one is answered without error. The handlers read the scenario without
 * a lock, so it must not be reloaded while they are subscribed. Client, scenario and recorder are
 * held by reference and must outlive this object.
 */
#include "ScenarioServer.h"

#include <chrono>
#include <future>
#include <thread>

namespace CentralSim {

using Public::Plinth::ErrorInfo;
using Zelmora::MQ::Message;

namespace {

const char readyTopic[] = "centralsim_ready";

}  // namespace

// The subscriptions carry this pointer, so they have to go before the object does.
ScenarioServer::~ScenarioServer() { client_.client().unsubcribe(this); }

ErrorInfo ScenarioServer::start() {
	for (const auto& entry : scenario_.replies()) {
		// The first failure ends the start; topics subscribed before it stay so until the
		// destructor runs.
		ErrorInfo result = client_.client().subscribe(entry.first, this, &ScenarioServer::onRequest);
		if (result) return result;
	}
	// Subscribed last: once it answers, the broker has all the topics before it.
	return client_.client().subscribe(readyTopic, this, &ScenarioServer::onReadyCheck);
}

bool ScenarioServer::waitReady(int timeoutMs) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (std::chrono::steady_clock::now() < deadline) {
		std::shared_ptr<Zelmora::MQ::Connection> conn = client_.client().connection();
		if (conn) {
			// The promise is shared with the callback, so it exists for as long as either side
			// holds it.
			auto answered = std::make_shared<std::promise<bool>>();
			conn->pushRawRequest(Zelmora::MQ::Address::server(), readyTopic, Public::Plinth::SharedBuffer(),
								 Zelmora::MQ::ZLProtoMessageLevel_Normal,
								 Zelmora::MQ::Connection::ResponseCallback([answered](const std::shared_ptr<Message>& response) {
									 answered->set_value(!response->errorInfo());
								 }),
								 1000);
			// get() blocks until the callback has run, so the deadline is looked at only between
			// attempts. An error, such as nobody serving the topic yet, leads to another try after
			// 20 ms.
			if (answered->get_future().get()) return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return false;
}

std::shared_ptr<Message> ScenarioServer::onRequest(const std::shared_ptr<Message>& request) {
	// Recording comes before the lookup, so a request is on file even when no reply is found.
	recorder_.record(*request);
	auto reply = scenario_.replies().find(request->topic());
	if (reply == scenario_.replies().end()) return request->buildResponse(ErrorInfo(-1, "no reply in the scenario"), nullptr);
	// The scenario keeps ownership of the body; buildResponse gets a plain pointer, null for a
	// result only.
	return request->buildResponse(ErrorInfo(reply->second.code, reply->second.text), reply->second.body.get());
}

std::shared_ptr<Message> ScenarioServer::onReadyCheck(const std::shared_ptr<Message>& request) {
	return request->buildResponse(ErrorInfo(), nullptr);
}

}  // namespace CentralSim
