// The topic table of a connection client: requests on a subscribed topic reach the
// owner's handler on a worker thread of the client (several may run at once).
#pragma once

#include "Base/Function.h"
#include "Plinth/ErrorInfo.h"
#include "ZLMQ/Message.h"

#include <memory>
#include <string>

namespace Zelmora {
namespace MQ {

class ZLDispatcher {
public:
	// Returns the response to send at once, or null: answered later through
	// Message::connection(), or not at all.
	typedef Public::Plinth::Function<std::shared_ptr<Message> (*)(const std::shared_ptr<Message>&)> RequestHandler;
	// Messages on the topic that expect no response.
	typedef Public::Plinth::Function<void (*)(const std::shared_ptr<Message>&)> NotifyHandler;

	virtual ~ZLDispatcher() {}

	// Serves topic for owner; a later subscription of the same topic replaces it. Takes
	// effect when the connection is up, and again after every reconnect.
	virtual Public::Plinth::ErrorInfo subscribe(const std::string& topic, void* owner, const RequestHandler& onRequest,
												const NotifyHandler& onNotify) = 0;
	// Drops every topic of owner. When it returns no handler of owner runs, including
	// requests already received: it waits for running ones. Called from a handler, it
	// does not wait for the calling handler itself, nor for handlers that are blocked
	// in unsubcribe or stop themselves.
	virtual Public::Plinth::ErrorInfo unsubcribe(void* owner) = 0;

	// Member-binding form: the handler holds owner by raw pointer; a null owner or
	// member subscribes an empty handler (requests then stay unanswered).
	template <typename T>
	Public::Plinth::ErrorInfo subscribe(const std::string& topic, T* owner,
										std::shared_ptr<Message> (T::*member)(const std::shared_ptr<Message>&),
										const NotifyHandler& onNotify = NotifyHandler()) {
		return subscribe(topic, static_cast<void*>(owner), RequestHandler(member, owner), onNotify);
	}
};

}  // namespace MQ
}  // namespace Zelmora
