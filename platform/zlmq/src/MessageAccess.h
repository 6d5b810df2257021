// The library's way into Message: building requests, responses and failures.
#pragma once

#include "ZLMQ/Connection.h"
#include "ZLMQ/Message.h"

#include <memory>
#include <string>

namespace Zelmora {
namespace MQ {

struct MessageAccess {
	static std::shared_ptr<Message> makeRequest(const std::string& topic, const Public::Plinth::SharedBuffer& body,
												const std::string& replySubject, int timeoutMs, ZLProtoMessageLevel level,
												const Address& from, const std::weak_ptr<Connection>& connection);
	// A response as received, or a failure the library makes itself.
	static std::shared_ptr<Message> makeResponse(const std::string& topic, const Public::Plinth::SharedBuffer& body,
												 const Public::Plinth::ErrorInfo& result,
												 const std::weak_ptr<Connection>& connection);
	static const std::string& replySubject(const Message& message) { return message.replySubject_; }
};

}  // namespace MQ
}  // namespace Zelmora
