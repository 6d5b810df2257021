/*
 * Waits for the connection, pushes one request and blocks the calling thread until the callback
 * delivers the response, which is then printed. The time-out applies to each of the two waits
 * separately, so with 5000 ms a call can take about 10 seconds. A missing connection is printed in
 * the same form as a reply.
 */
#include "Sender.h"

#include "BodyJson.h"

#include <nlohmann/json.hpp>

#include <future>

namespace CentralSim {

using Zelmora::MQ::Message;

namespace {

// Both ends belong to the range: -1001 and -1099 count, -1000 and -1100 do not.
bool libraryFailure(int code) { return code <= -1001 && code >= -1099; }

}  // namespace

int Sender::send(SimClient& client, const Zelmora::MQ::Address& to, const std::string& topic,
				 const Zelmora::Protocol::ZLPacket* body, int timeoutMs, std::ostream& out) {
	std::shared_ptr<Message> response;
	if (!client.waitConnected(timeoutMs)) {
		out << nlohmann::json{{"code", Zelmora::MQ::MQError_NotConnected}, {"text", "no connection to the broker"}, {"body", nullptr}}
			<< std::endl;
		return 1;
	}
	// Carries the response from the thread that runs the callback to this one.
	auto answered = std::make_shared<std::promise<std::shared_ptr<Message>>>();
	client.client().connection()->pushMessageRequestTo(
		to, topic, body, nullptr, Zelmora::MQ::ZLProtoMessageLevel_Normal,
		Zelmora::MQ::Connection::ResponseCallback([answered](const std::shared_ptr<Message>& reply) { answered->set_value(reply); }),
		timeoutMs);
	response = answered->get_future().get();  // the library answers exactly once, by the time-out at the latest
	int code = static_cast<int>(response->errorInfo().errorCode());
	// Texts that are not valid UTF-8 get replacement characters here, where dump would otherwise
	// throw.
	out << nlohmann::json{{"code", code}, {"text", response->errorInfo().errorMessage()}, {"body", BodyJson::fromBytes(response->body())}}
			   .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
		<< std::endl;
	return libraryFailure(code) ? 1 : 0;
}

}  // namespace CentralSim
