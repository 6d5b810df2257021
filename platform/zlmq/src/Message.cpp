/*
 * Builds requests and responses and ties a response to its request: topic, reply subject,
 * time-out, level and connection are carried over, so an answer can be sent later without the
 * request at hand. buildResponse serialises a packet and passes the bytes to buildRawResponse,
 * which starts from MessageAccess::makeResponse. The connection is held weakly, so a message
 * someone keeps does not keep its connection alive.
 */
#include "ZLMQ/Message.h"

#include "MessageAccess.h"
#include "ZLMQ/Connection.h"

namespace Zelmora {
namespace MQ {

using Public::Plinth::ErrorInfo;
using Public::Plinth::SharedBuffer;

Message::Message() {}

Message::~Message() {}

bool Message::parseBody(Protocol::ZLPacket* target, bool flag) const {
	(void)flag;  // the encoding has one strict form; callers pass false
	// An empty body is a failure here, which includes a response that was built from a null
	// packet.
	if (target == nullptr || body_.empty()) return false;
	return Protocol::ZLPacket::parseFromBytes(body_, target, true);
}

std::shared_ptr<Message> Message::buildResponse(const ErrorInfo& result, const Protocol::ZLPacket* body) const {
	SharedBuffer bytes;
	// A null packet leaves the bytes empty, for answers that consist of a result alone.
	if (body != nullptr) bytes = SharedBuffer(Protocol::ZLPacket::serializeAsString(body));
	return buildRawResponse(result, bytes);
}

std::shared_ptr<Message> Message::buildRawResponse(const ErrorInfo& result, const SharedBuffer& body) const {
	std::shared_ptr<Message> response = MessageAccess::makeResponse(topic_, body, result, connection_);
	response->replySubject_ = replySubject_;
	response->timeoutMs_ = timeoutMs_;
	response->level_ = level_;
	return response;
}

// Null once the connection object is gone, so a handler that answers late has to check it.
std::shared_ptr<Connection> Message::connection() const { return connection_.lock(); }

std::shared_ptr<Message> MessageAccess::makeRequest(const std::string& topic, const SharedBuffer& body,
													const std::string& replySubject, int timeoutMs, ZLProtoMessageLevel level,
													const Address& from, const std::weak_ptr<Connection>& connection) {
	std::shared_ptr<Message> message = std::make_shared<Message>();
	message->topic_ = topic;
	message->body_ = body;
	message->replySubject_ = replySubject;
	message->timeoutMs_ = timeoutMs;
	message->level_ = level;
	message->from_ = from;
	message->connection_ = connection;
	return message;
}

std::shared_ptr<Message> MessageAccess::makeResponse(const std::string& topic, const SharedBuffer& body,
													 const ErrorInfo& result, const std::weak_ptr<Connection>& connection) {
	std::shared_ptr<Message> message = std::make_shared<Message>();
	message->topic_ = topic;
	message->body_ = body;
	message->result_ = result;
	message->response_ = true;
	message->connection_ = connection;
	return message;
}

}  // namespace MQ
}  // namespace Zelmora
