/*
 * Carries requests, notifications and responses between a ClientCore and a NATS broker. connect
 * sets up the options, the link, the reply inbox and the topic subscriptions in that order, and
 * syncTopic then keeps the subscriptions in step with the core's table. A request gets a number,
 * waits under it in pending and puts it at the end of its reply subject, from which
 * receiveResponse finds the waiter again. Library callbacks reach their object through a registry
 * of weak pointers. close raises a flag, shuts the link and fails what still waits.
 */
#include "NatsConnection.h"

#include "Base/Log.h"
#include "ClientCore.h"
#include "MessageAccess.h"
#include "PendingRequests.h"
#include "ZLMQ/Subject.h"

#include <nats/nats.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

namespace Zelmora {
namespace MQ {

using Public::Network::NetStatus;
using Public::Plinth::ErrorInfo;
using Public::Plinth::SharedBuffer;
using Public::Plinth::logPrint;
using Public::Plinth::LOG_Level_ERROR;
using Public::Plinth::LOG_Level_INFO;
using Public::Plinth::LOG_Level_WARN;

namespace {

// Code and text travel on responses, the other three on requests. Both ends must use the same
// spelling, as a header that is not found is treated as absent.
const char headerCode[] = "Zl-Code";
const char headerText[] = "Zl-Text";
const char headerTimeout[] = "Zl-Timeout";
const char headerLevel[] = "Zl-Level";
const char headerFrom[] = "Zl-From";

// NATS callbacks carry a number, not a pointer: a callback that arrives after its
// connection object is gone then finds nothing instead of freed memory.
struct Registry {
	std::mutex mutex;
	std::map<uint64_t, std::weak_ptr<NatsConnection>> entries;
	// Raised before use, so ids begin at 1 and a registryId of 0 means not registered, which
	// connect tests for.
	uint64_t next = 0;
};

Registry& registry() {
	static Registry* instance = new Registry;  // outlives every connection, also at exit
	return *instance;
}

uint64_t registerConnection(const std::weak_ptr<NatsConnection>& connection) {
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	uint64_t id = ++r.next;
	r.entries[id] = connection;
	return id;
}

void unregisterConnection(uint64_t id) {
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	r.entries.erase(id);
}

std::shared_ptr<NatsConnection> findConnection(void* closure) {
	Registry& r = registry();
	std::lock_guard<std::mutex> lock(r.mutex);
	auto it = r.entries.find(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(closure)));
	// The strong pointer keeps the object alive for the length of the callback. It is null for an
	// unregistered id and also once destruction has begun.
	return it == r.entries.end() ? nullptr : it->second.lock();
}

std::string statusText(natsStatus status) {
	std::string text = natsStatus_GetText(status);
	natsStatus lastStatus = NATS_OK;
	// The library keeps its last error per thread, so statusText has to run on the thread whose
	// call failed, before another library call there replaces the text.
	const char* last = nats_GetLastError(&lastStatus);
	if (last != nullptr && *last != '\0' && text.find(last) == std::string::npos) text += std::string(": ") + last;
	return text;
}

bool header(natsMsg* msg, const char* key, std::string& value) {
	const char* text = nullptr;
	if (natsMsgHeader_Get(msg, key, &text) != NATS_OK || text == nullptr) return false;
	// Copied, because the text belongs to the message, which the callback destroys.
	value = text;
	return true;
}

// A missing or empty header leaves number untouched, so callers that ignore the result set their
// default beforehand. Trailing characters after the digits make the result false.
bool headerNumber(natsMsg* msg, const char* key, long long& number) {
	std::string text;
	if (!header(msg, key, text) || text.empty()) return false;
	char* end = nullptr;
	number = std::strtoll(text.c_str(), &end, 10);
	return end != nullptr && *end == '\0';
}

// The number was chosen by the sender and may not fit: 3000000000 becomes 2147483647 instead of
// wrapping to a negative value.
int clampToInt(long long value) {
	if (value > INT_MAX) return INT_MAX;
	if (value < INT_MIN) return INT_MIN;
	return static_cast<int>(value);
}

}  // namespace

struct NatsConnection::PrivateData {
	PrivateData(NatsConnection* owner, const std::weak_ptr<ClientCore>& coreRef, const Address& address)
		: core(coreRef),
		  self(address),
		  fromText(Subject::addressText(address)),
		  pending([owner](const std::string& topic, const SharedBuffer& body, const ErrorInfo& result) {
			  // weak_from_this is read when the lambda runs, not when it is made: during
			  // construction no shared_ptr owns the object yet and the pointer would be empty.
			  return MessageAccess::makeResponse(topic, body, result, owner->weak_from_this());
		  }) {}

	// Weak, since the core holds its connection through current_ and a strong pointer back would
	// form a cycle.
	std::weak_ptr<ClientCore> core;
	Address self;
	std::string fromText;
	uint64_t registryId = 0;
	natsOptions* options = nullptr;
	// Null until the reply inbox exists. Pushes and status read it without taking subsMutex, hence
	// atomic.
	std::atomic<natsConnection*> nc{nullptr};
	std::atomic<bool> closed{false};
	// Lets status tell a first connect still in progress from a link that was up and got lost.
	std::atomic<bool> everConnected{false};
	std::atomic<uint64_t> nextRequestId{0};

	std::mutex subsMutex;  // guards subs, inbox and the NATS subscription calls
	// Keyed by the plain topic, not by the encoded subject.
	std::map<std::string, natsSubscription*> subs;
	std::vector<natsSubscription*> draining;  // dropped topics, until their queue is empty
	natsSubscription* inbox = nullptr;
	std::string inboxPrefix;

	PendingRequests pending;

	void* closure() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(registryId)); }
};

// The C callbacks of the NATS client, on its threads.
struct NatsCallbacks {
	static void onTopicMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
		std::shared_ptr<NatsConnection> self = findConnection(closure);
		if (self) receiveRequest(self, msg);
		// The message belongs to the callback, so it is destroyed here also when the connection is
		// gone.
		natsMsg_Destroy(msg);
	}

	// Turns a NATS message into a request: the topic comes from the subject, time-out, level and
	// sender from headers. Absent numbers read as 0 and an absent sender as the default Address. A
	// message without a reply subject gets an empty one, by which ClientCore::run recognises a
	// notification.
	static void receiveRequest(const std::shared_ptr<NatsConnection>& self, natsMsg* msg) {
		NatsConnection::PrivateData& d = *self->d_;
		if (d.closed) return;
		Address to;
		std::string topic;
		// The addressee is needed for parsing alone; it is this identity, as syncTopic subscribes
		// to subjects made from self.
		if (!Subject::parse(natsMsg_GetSubject(msg), to, topic)) return;
		long long timeoutMs = 0, level = 0;
		headerNumber(msg, headerTimeout, timeoutMs);
		headerNumber(msg, headerLevel, level);
		std::string fromText;
		Address from;
		if (header(msg, headerFrom, fromText)) Subject::parseAddressText(fromText, from);
		const char* reply = natsMsg_GetReply(msg);
		SharedBuffer body(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
		std::shared_ptr<Message> message =
			MessageAccess::makeRequest(topic, body, reply != nullptr ? reply : std::string(), clampToInt(timeoutMs),
									   static_cast<ZLProtoMessageLevel>(clampToInt(level)), from, self);
		if (std::shared_ptr<ClientCore> core = d.core.lock()) core->dispatch(self, message);
	}

	static void onInboxMessage(natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
		std::shared_ptr<NatsConnection> self = findConnection(closure);
		if (self) receiveResponse(*self->d_, msg);
		natsMsg_Destroy(msg);
	}

	// Recovers the request number from the subject. With the prefix "_INBOX.abc" (10 characters),
	// the number in "_INBOX.abc.17" starts at index 11, after the dot, and gives 17. A subject
	// that ends at the dot, has other characters after the digits or carries 0 is ignored;
	// numbering begins at 1.
	static void receiveResponse(NatsConnection::PrivateData& d, natsMsg* msg) {
		std::string subject = natsMsg_GetSubject(msg);
		if (subject.size() <= d.inboxPrefix.size() + 1) return;
		char* end = nullptr;
		uint64_t id = std::strtoull(subject.c_str() + d.inboxPrefix.size() + 1, &end, 10);
		if (end == nullptr || *end != '\0' || id == 0) return;
		// With no subscriber on the subject the broker answers by itself, so the caller hears of
		// it at once and not after the time-out.
		if (natsMsg_IsNoResponders(msg)) {
			d.pending.fail(id, ErrorInfo(MQError_NoResponder, "nobody serves this topic at that addressee"));
			return;
		}
		// A response without the code header counts as code 0, and one without the text header has
		// an empty message.
		long long code = 0;
		headerNumber(msg, headerCode, code);
		std::string encodedText, text;
		if (header(msg, headerText, encodedText)) Subject::decodeToken(encodedText, text);
		SharedBuffer body(natsMsg_GetData(msg), static_cast<size_t>(natsMsg_GetDataLength(msg)));
		d.pending.complete(id, body, ErrorInfo(clampToInt(code), text));
	}

	// Reports a first connect that succeeds in the background; connect reports an immediate
	// success itself.
	static void onConnected(natsConnection*, void* closure) {
		std::shared_ptr<NatsConnection> self = findConnection(closure);
		if (!self || self->d_->closed) return;
		self->d_->everConnected = true;
		logPrint(LOG_Level_INFO, __FILE__, __FUNCTION__, __LINE__, "%s: connected to the broker", self->d_->fromText);
		self->postStatus(Public::Network::NetStatus_Connected);
	}

	// The library renews the subscriptions on the new link by itself, so there is nothing to sync
	// here.
	static void onReconnected(natsConnection*, void* closure) {
		std::shared_ptr<NatsConnection> self = findConnection(closure);
		if (!self || self->d_->closed) return;
		logPrint(LOG_Level_INFO, __FILE__, __FUNCTION__, __LINE__, "%s: reconnected to the broker", self->d_->fromText);
		self->postStatus(Public::Network::NetStatus_Connected);
	}

	static void onDisconnected(natsConnection*, void* closure) {
		std::shared_ptr<NatsConnection> self = findConnection(closure);
		if (!self || self->d_->closed) return;
		NatsConnection::PrivateData& d = *self->d_;
		logPrint(LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__, "%s: connection to the broker lost, reconnecting",
				 d.fromText);
		// The library sends the notices of all its connections from one thread, so this
		// one may come after the reconnect, when requests went out on the new link. A
		// request is numbered after its own look at the link; those numbered before a
		// look that finds it down went out on the lost one. Found up again: the ones of
		// the lost link cannot be told apart and wait for their time-out.
		uint64_t sentBefore = d.nextRequestId;
		// Must be read after sentBefore. If 7 requests were numbered by then and an eighth follows
		// before this look, failUpTo(7) leaves the eighth alone, as it may be on a new link.
		natsConnection* nc = d.nc;
		if (nc == nullptr || natsConnection_Status(nc) != NATS_CONN_STATUS_CONNECTED)
			d.pending.failUpTo(sentBefore, ErrorInfo(MQError_ConnectionLost, "the connection to the broker was lost"));
		self->postStatus(Public::Network::NetStatus_Disconnected);
	}

	static void onClosed(natsConnection*, void* closure) {
		std::shared_ptr<NatsConnection> self = findConnection(closure);
		// NatsConnection::close raises closed before it shuts the link, so the notice it causes
		// ends here and is not reported as an error.
		if (!self || self->d_->closed) return;
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "%s: the client library closed the connection",
				 self->d_->fromText);
		self->d_->pending.failAll(ErrorInfo(MQError_ConnectionLost, "the connection to the broker was closed"));
		self->postStatus(Public::Network::NetStatus_Error);
	}

	// Asynchronous errors of the library, such as a subscription that falls behind. They are
	// logged and change neither the status nor the waiting requests.
	static void onError(natsConnection*, natsSubscription*, natsStatus err, void* closure) {
		std::shared_ptr<NatsConnection> self = findConnection(closure);
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "%s: %s",
				 self ? self->d_->fromText : std::string("?"), std::string(natsStatus_GetText(err)));
	}
};

NatsConnection::NatsConnection(const std::weak_ptr<ClientCore>& core, const Address& self)
	: d_(new PrivateData(this, core, self)) {}

// The order matters: the link is shut first, then the subscriptions are released, then the
// connection they belong to, and the options last. Callbacks that arrive during this find no
// object, because the weak pointer in the registry has already expired.
NatsConnection::~NatsConnection() {
	close();
	unregisterConnection(d_->registryId);
	{
		std::lock_guard<std::mutex> lock(d_->subsMutex);
		for (auto& entry : d_->subs) natsSubscription_Destroy(entry.second);
		d_->subs.clear();
		for (natsSubscription* sub : d_->draining) natsSubscription_Destroy(sub);
		d_->draining.clear();
		if (d_->inbox != nullptr) natsSubscription_Destroy(d_->inbox);
		d_->inbox = nullptr;
	}
	if (natsConnection* nc = d_->nc.exchange(nullptr)) natsConnection_Destroy(nc);
	if (d_->options != nullptr) natsOptions_Destroy(d_->options);
}

// Works once per object: registryId stays set after a failure as well, so another try needs a new
// NatsConnection, which ClientCore::start makes. The object must already be owned by a shared_ptr,
// or the registry would get an empty pointer.
ErrorInfo NatsConnection::connect(const std::vector<std::string>& urls) {
	if (urls.empty()) return ErrorInfo(MQError_InvalidArgument, "no broker address");
	if (d_->registryId != 0) return ErrorInfo(MQError_AlreadyStarted, "already connecting");
	// Comes before the options, as the closure they hand to the callbacks is this id.
	d_->registryId = registerConnection(weak_from_this());

	natsStatus s = natsOptions_Create(&d_->options);
	std::vector<const char*> servers;
	for (const std::string& url : urls) servers.push_back(url.c_str());
	natsOptions* o = d_->options;
	void* closure = d_->closure();
	if (s == NATS_OK) s = natsOptions_SetServers(o, servers.data(), static_cast<int>(servers.size()));
	if (s == NATS_OK) s = natsOptions_SetName(o, d_->fromText.c_str());
	// Every publish goes out at once; no flush (a round trip) is ever needed.
	if (s == NATS_OK) s = natsOptions_SetSendAsap(o, true);
	if (s == NATS_OK) s = natsOptions_SetRetryOnFailedConnect(o, true, NatsCallbacks::onConnected, closure);
	if (s == NATS_OK) s = natsOptions_SetAllowReconnect(o, true);
	// -1 lifts the limit on attempts, so the library goes on trying for as long as the broker is
	// away.
	if (s == NATS_OK) s = natsOptions_SetMaxReconnect(o, -1);
	if (s == NATS_OK) s = natsOptions_SetReconnectWait(o, 500);
	// One ping in 5 seconds with two allowed to stay unanswered: a link that died silently is
	// given up after roughly 15 seconds.
	if (s == NATS_OK) s = natsOptions_SetPingInterval(o, 5000);
	if (s == NATS_OK) s = natsOptions_SetMaxPingsOut(o, 2);
	if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(o, NatsCallbacks::onDisconnected, closure);
	if (s == NATS_OK) s = natsOptions_SetReconnectedCB(o, NatsCallbacks::onReconnected, closure);
	if (s == NATS_OK) s = natsOptions_SetClosedCB(o, NatsCallbacks::onClosed, closure);
	if (s == NATS_OK) s = natsOptions_SetErrorHandler(o, NatsCallbacks::onError, closure);
	if (s != NATS_OK) return ErrorInfo(MQError_ConnectFailed, "connection options: " + statusText(s));

	natsConnection* nc = nullptr;
	s = natsConnection_Connect(&nc, o);
	bool connectedNow = s == NATS_OK;
	// NATS_NOT_YET_CONNECTED means that the first attempt failed and the library keeps trying, so
	// it is handled like success, except that the status is left to onConnected.
	if (s != NATS_OK && s != NATS_NOT_YET_CONNECTED) {
		std::string text = statusText(s);
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "%s: cannot connect to %s: %s", d_->fromText, urls[0], text);
		if (nc != nullptr) natsConnection_Destroy(nc);
		return ErrorInfo(MQError_ConnectFailed, "cannot connect to " + urls[0] + ": " + text);
	}
	logPrint(LOG_Level_INFO, __FILE__, __FUNCTION__, __LINE__, connectedNow ? "%s: connected to %s" : "%s: connecting to %s",
			 d_->fromText, urls[0]);

	{
		std::lock_guard<std::mutex> lock(d_->subsMutex);
		natsInbox* inbox = nullptr;
		s = natsInbox_Create(&inbox);
		if (s == NATS_OK) {
			d_->inboxPrefix = inbox;
			natsInbox_Destroy(inbox);
			// One subscription receives the responses to all requests of this connection: "*"
			// matches a single token, here the request number.
			s = natsConnection_Subscribe(&d_->inbox, nc, (d_->inboxPrefix + ".*").c_str(), NatsCallbacks::onInboxMessage,
										 closure);
		}
		if (s != NATS_OK) {
			// d_->nc is still null at this point, so the destructor would not release the link.
			natsConnection_Close(nc);
			natsConnection_Destroy(nc);
			return ErrorInfo(MQError_ConnectFailed, "reply inbox: " + statusText(s));
		}
		// Published only now, so that no request goes out before its inbox is there.
		d_->nc = nc;
	}
	// Read after nc is published: a topic subscribed meanwhile is either in this list or
	// synced by its own subscribe, which then finds nc.
	std::vector<std::string> topics;
	if (std::shared_ptr<ClientCore> core = d_->core.lock()) topics = core->topicList();
	// Outside the block above, because syncTopic takes subsMutex itself.
	for (const std::string& topic : topics) syncTopic(topic);
	if (connectedNow) {
		d_->everConnected = true;
		postStatus(Public::Network::NetStatus_Connected);
	}
	return ErrorInfo();
}

// May be called repeatedly, and the destructor does so: exchange lets the first call alone shut
// the link and fail the waiting requests, while later calls just wait until pending has drained.
void NatsConnection::close() {
	if (!d_->closed.exchange(true)) {
		if (natsConnection* nc = d_->nc.load()) natsConnection_Close(nc);
		d_->pending.failAll(ErrorInfo(MQError_Stopped, "the connection client was stopped"));
	}
	d_->pending.waitDrained();
}

bool NatsConnection::isClosed() const { return d_->closed; }

// Compares the subscription with the table as it is now, not with what the caller changed. When
// subscribe and unsubcribe of one topic race, the later sync therefore settles on the final table.
// It takes the core's mutex while holding subsMutex, so it must not be called with the core's
// mutex held.
void NatsConnection::syncTopic(const std::string& topic) {
	std::lock_guard<std::mutex> lock(d_->subsMutex);
	natsConnection* nc = d_->nc;
	if (nc == nullptr || d_->closed) return;  // connect subscribes the whole table
	std::shared_ptr<ClientCore> core = d_->core.lock();
	bool wanted = core && core->servesTopic(topic);
	auto it = d_->subs.find(topic);
	if (wanted && it == d_->subs.end()) {
		natsSubscription* sub = nullptr;
		std::string subject = Subject::make(d_->self, topic);
		natsStatus s = natsConnection_Subscribe(&sub, nc, subject.c_str(), NatsCallbacks::onTopicMessage, d_->closure());
		if (s == NATS_OK)
			d_->subs[topic] = sub;
		else
			logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "%s: cannot subscribe %s: %s", d_->fromText, subject,
					 statusText(s));
	} else if (!wanted && it != d_->subs.end()) {
		// Drain rather than unsubscribe: messages the client library holds already still
		// reach the core, which answers them as not served instead of losing them.
		if (natsSubscription_DrainTimeout(it->second, 30000) == NATS_OK) {
			// The handle stays in use until its queue is empty or the 30 seconds are over; the
			// loop below destroys it once it is no longer valid.
			d_->draining.push_back(it->second);
		} else {
			natsSubscription_Unsubscribe(it->second);
			natsSubscription_Destroy(it->second);
		}
		d_->subs.erase(it);
	}
	// No callback is set for the end of a drain, so finished ones are collected on the next sync,
	// and the destructor takes the rest.
	for (auto drained = d_->draining.begin(); drained != d_->draining.end();) {
		if (natsSubscription_IsValid(*drained)) {
			++drained;
		} else {
			natsSubscription_Destroy(*drained);
			drained = d_->draining.erase(drained);
		}
	}
}

// Publishes to the reply subject taken over from the request, with the result in headers and the
// packet as body. Unlike a request, a response is not refused while the link is down: the library
// buffers what is published during a reconnect.
ErrorInfo NatsConnection::pushMessageResponse(const std::shared_ptr<Message>& response) {
	if (!response || !response->isResponse()) return ErrorInfo(MQError_InvalidArgument, "not a response");
	const std::string& reply = MessageAccess::replySubject(*response);
	if (reply.empty()) return ErrorInfo(MQError_InvalidArgument, "the request expects no response");
	if (d_->closed) return ErrorInfo(MQError_Stopped, "the connection client was stopped");
	natsConnection* nc = d_->nc;
	if (nc == nullptr) return ErrorInfo(MQError_NotConnected, "not connected");
	const SharedBuffer& body = response->body();
	// The library takes the length as an int, so a larger body could not be passed on correctly.
	if (body.length() > static_cast<size_t>(INT_MAX)) return ErrorInfo(MQError_InvalidArgument, "body too large");

	natsMsg* msg = nullptr;
	natsStatus s = natsMsg_Create(&msg, reply.c_str(), nullptr, body.buffer(), static_cast<int>(body.length()));
	ErrorInfo result = response->errorInfo();
	if (s == NATS_OK) s = natsMsgHeader_Set(msg, headerCode, std::to_string(static_cast<int>(result.errorCode())).c_str());
	// Header values cannot hold line breaks, so the text is encoded as a token: "not sent" travels
	// as "not%20sent" and receiveResponse decodes it.
	if (s == NATS_OK && !result.errorMessage().empty())
		s = natsMsgHeader_Set(msg, headerText, Subject::encodeToken(result.errorMessage()).c_str());
	if (s == NATS_OK) s = natsConnection_PublishMsg(nc, msg);
	// Publishing leaves the message with the caller, so it is released here on success and failure
	// alike.
	natsMsg_Destroy(msg);
	if (s != NATS_OK) {
		std::string text = statusText(s);
		logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "%s: response on %s not sent: %s", d_->fromText,
				 response->topic(), text);
		return ErrorInfo(MQError_PublishFailed, "response not sent: " + text);
	}
	return ErrorInfo();
}

int64_t NatsConnection::pushMessageRequest(const std::string& topic, const Protocol::ZLPacket* body,
										   const Protocol::ZLPacket* second, ZLProtoMessageLevel level,
										   const ResponseCallback& onResponse, int timeoutMs) {
	return pushMessageRequestTo(Address::server(), topic, body, second, level, onResponse, timeoutMs);
}

int64_t NatsConnection::pushMessageRequestTo(const Address& to, const std::string& topic, const Protocol::ZLPacket* body,
											 const Protocol::ZLPacket* second, ZLProtoMessageLevel level,
											 const ResponseCallback& onResponse, int timeoutMs) {
	// The refusal goes through pending, so the caller learns of it by onResponse like other
	// failures, and 0 stands for not sent.
	if (second != nullptr) {
		uint64_t id = ++d_->nextRequestId;
		d_->pending.add(id, topic, onResponse, defaultTimeoutMs);
		d_->pending.fail(id, ErrorInfo(MQError_InvalidArgument, "a second structure cannot be carried"));
		return 0;
	}
	SharedBuffer bytes;
	if (body != nullptr) bytes = SharedBuffer(Protocol::ZLPacket::serializeAsString(body));
	return pushRawRequest(to, topic, bytes, level, onResponse, timeoutMs);
}

// Returns the request number, or 0 if nothing was sent; the reason then goes to pending under the
// number already taken. A link that is down is refused here, since the library would otherwise
// buffer the request while its time-out runs.
int64_t NatsConnection::pushRawRequest(const Address& to, const std::string& topic, const SharedBuffer& body,
									   ZLProtoMessageLevel level, const ResponseCallback& onResponse, int timeoutMs) {
	if (timeoutMs <= 0) timeoutMs = defaultTimeoutMs;
	ErrorInfo failure;
	natsConnection* nc = d_->nc;
	if (topic.empty())
		failure = ErrorInfo(MQError_InvalidArgument, "empty topic");
	else if (body.length() > static_cast<size_t>(INT_MAX))
		failure = ErrorInfo(MQError_InvalidArgument, "body too large");
	else if (d_->closed)
		failure = ErrorInfo(MQError_Stopped, "the connection client was stopped");
	else if (nc == nullptr || natsConnection_Status(nc) != NATS_CONN_STATUS_CONNECTED)
		failure = ErrorInfo(MQError_NotConnected, "not connected to the broker");
	// Numbered after the look at the link (see onDisconnected), waiting before it is
	// sent: the response may come back before publish returns.
	uint64_t id = ++d_->nextRequestId;
	d_->pending.add(id, topic, onResponse, timeoutMs);
	if (failure) {
		d_->pending.fail(id, failure);
		return 0;
	}

	std::string subject = Subject::make(to, topic);
	// Request 17 with the prefix "_INBOX.abc" asks for its answer on "_INBOX.abc.17", the form
	// receiveResponse takes apart.
	std::string reply = d_->inboxPrefix + "." + std::to_string(id);
	natsMsg* msg = nullptr;
	natsStatus s = natsMsg_Create(&msg, subject.c_str(), reply.c_str(), body.buffer(), static_cast<int>(body.length()));
	// The value in force here, with the default already filled in, so the receiver sees how long
	// the sender waits.
	if (s == NATS_OK) s = natsMsgHeader_Set(msg, headerTimeout, std::to_string(timeoutMs).c_str());
	if (s == NATS_OK) s = natsMsgHeader_Set(msg, headerLevel, std::to_string(static_cast<int>(level)).c_str());
	if (s == NATS_OK) s = natsMsgHeader_Set(msg, headerFrom, d_->fromText.c_str());
	if (s == NATS_OK) s = natsConnection_PublishMsg(nc, msg);
	natsMsg_Destroy(msg);
	if (s != NATS_OK) {
		d_->pending.fail(id, ErrorInfo(MQError_PublishFailed, "request not sent: " + statusText(s)));
		return 0;
	}
	return static_cast<int64_t>(id);
}

NetStatus NatsConnection::status() const {
	if (d_->closed) return Public::Network::NetStatus_Disconnected;
	natsConnection* nc = d_->nc;
	if (nc == nullptr) return Public::Network::NetStatus_Connecting;
	switch (natsConnection_Status(nc)) {
		case NATS_CONN_STATUS_CONNECTED:
			return Public::Network::NetStatus_Connected;
		case NATS_CONN_STATUS_CLOSED:
			return Public::Network::NetStatus_Error;
		default:
			// Covers connecting as well as reconnecting, which everConnected tells apart.
			return d_->everConnected ? Public::Network::NetStatus_Disconnected : Public::Network::NetStatus_Connecting;
	}
}

const Address& NatsConnection::self() const { return d_->self; }

// Queues the report on pending instead of calling the core directly. The closure holds the
// connection weakly, so a waiting report does not prolong its life, and it tests closed again
// because a stop may come between queueing and running.
void NatsConnection::postStatus(NetStatus status) {
	std::weak_ptr<NatsConnection> weak = weak_from_this();
	d_->pending.post([weak, status] {
		std::shared_ptr<NatsConnection> self = weak.lock();
		if (!self || self->d_->closed) return;
		if (std::shared_ptr<ClientCore> core = self->d_->core.lock()) core->reportStatus(self, status);
	});
}

}  // namespace MQ
}  // namespace Zelmora
