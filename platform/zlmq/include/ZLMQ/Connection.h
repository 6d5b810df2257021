// One broker connection of a connection client. Every operation is callable from any
// thread and never waits for the broker: requests and responses are written out at
// once (or buffered by the client library while it reconnects).
#pragma once

#include "Base/Function.h"
#include "Base/Network/NetStatus.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLPacket.h"
#include "ZLMQ/Message.h"
#include "ZLMQ/Subject.h"
#include "ZLMQ/ZLMQDefine.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Zelmora {
namespace MQ {

class Connection {
public:
	typedef Public::Plinth::Function<void (*)(const std::shared_ptr<Message>&)> ResponseCallback;

	// Time-out used when a request passes 0 or less.
	static constexpr int defaultTimeoutMs = 10000;

	virtual ~Connection() {}

	// Sends a response made by Message::buildResponse to its requester.
	virtual Public::Plinth::ErrorInfo pushMessageResponse(const std::shared_ptr<Message>& response) = 0;

	// Sends a request on one of the server's topics. onResponse is called exactly once,
	// on a library thread, with the response or with a failure response (MQErrorCode:
	// time-out, connection lost, not connected, nobody serving, stopped). second must be
	// null (nothing carries it). Returns the request number, 0 when it failed at once.
	// onResponse should return quickly: other responses of this connection wait for it.
	virtual int64_t pushMessageRequest(const std::string& topic, const Protocol::ZLPacket* body,
									   const Protocol::ZLPacket* second, ZLProtoMessageLevel level,
									   const ResponseCallback& onResponse, int timeoutMs) = 0;
	// The same to any addressee (a client by role and name, or Address::server()).
	virtual int64_t pushMessageRequestTo(const Address& to, const std::string& topic, const Protocol::ZLPacket* body,
										 const Protocol::ZLPacket* second, ZLProtoMessageLevel level,
										 const ResponseCallback& onResponse, int timeoutMs) = 0;
	// The same with a body that is already encoded.
	virtual int64_t pushRawRequest(const Address& to, const std::string& topic, const Public::Plinth::SharedBuffer& body,
								   ZLProtoMessageLevel level, const ResponseCallback& onResponse, int timeoutMs) = 0;

	// NetStatus_Connected (0) while the broker is reachable.
	virtual Public::Network::NetStatus status() const = 0;
	// The identity this connection serves.
	virtual const Address& self() const = 0;
};

}  // namespace MQ
}  // namespace Zelmora
