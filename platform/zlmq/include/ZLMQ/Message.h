// A message-queue request or response: topic, encoded body, result, time-out, level
// and sender. Requests come from the library; responses are built from a request
// with buildResponse. Immutable once handed out; safe to share between threads.
#pragma once

#include "Plinth/ErrorInfo.h"
#include "Plinth/SharedBuffer.h"
#include "Protocol/ZLPacket.h"
#include "ZLMQ/Subject.h"
#include "ZLMQ/ZLMQDefine.h"

#include <memory>
#include <string>

namespace Zelmora {
namespace MQ {

class Connection;
struct MessageAccess;

class Message {
public:
	Message();
	~Message();
	Message(const Message&) = delete;
	Message& operator=(const Message&) = delete;

	const std::string& topic() const { return topic_; }
	// The encoded structure (empty when the message carries none).
	const Public::Plinth::SharedBuffer& body() const { return body_; }
	// Fills target from the body; false, target unchanged, for a missing or foreign body.
	bool parseBody(Protocol::ZLPacket* target, bool flag) const;

	// A response to this request carrying result and body (null: result only).
	std::shared_ptr<Message> buildResponse(const Public::Plinth::ErrorInfo& result, const Protocol::ZLPacket* body) const;
	// The same with a body that is already encoded.
	std::shared_ptr<Message> buildRawResponse(const Public::Plinth::ErrorInfo& result,
											  const Public::Plinth::SharedBuffer& body) const;

	// The connection the request came on; null once that connection is gone.
	std::shared_ptr<Connection> connection() const;
	// The requester's time-out in milliseconds.
	int timeout() const { return timeoutMs_; }
	// The result a response carries (success for a request).
	Public::Plinth::ErrorInfo errorInfo() const { return result_; }
	ZLProtoMessageLevel level() const { return level_; }
	// Who sent the request.
	const Address& from() const { return from_; }
	bool isResponse() const { return response_; }

private:
	friend struct MessageAccess;

	std::string topic_;
	Public::Plinth::SharedBuffer body_;
	std::string replySubject_;
	int timeoutMs_ = 0;
	ZLProtoMessageLevel level_ = ZLProtoMessageLevel_Normal;
	Address from_;
	Public::Plinth::ErrorInfo result_;
	bool response_ = false;
	std::weak_ptr<Connection> connection_;
};

}  // namespace MQ
}  // namespace Zelmora
