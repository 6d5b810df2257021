/*
 * Keeps the topic table and the current connection across restarts and brings a received message
 * to its handler. With a pool, dispatch sorts messages into lanes, post hands one event of a lane
 * to the pool, and onWorkerEvent runs it and posts the next; run finds the handler, calls it and
 * publishes the answer. mutex_ guards the table, current_ and the status callback, laneMutex_ the
 * lanes. Calls into the connection are made with mutex_ released, because syncTopic comes back
 * through servesTopic.
 */
#include "ClientCore.h"

#include "Base/Log.h"
#include "MessageAccess.h"
#include "NatsConnection.h"

#include <exception>

namespace Zelmora {
namespace MQ {

using Public::Network::IOWorker;
using Public::Network::NetStatus;
using Public::Plinth::ErrorInfo;
using Public::Plinth::logPrint;
using Public::Plinth::LOG_Level_ERROR;

namespace {

// Who a message is from, for its place in line: the sender identity it carries, else
// the reply inbox without its last token (one inbox per client connection), else
// nobody in particular.
std::string senderKey(const Message& message) {
	if (message.from() != Address()) return "from " + Subject::addressText(message.from());
	const std::string& reply = MessageAccess::replySubject(message);
	size_t dot = reply.rfind('.');
	// Reply "_INBOX.abc.17" gives "inbox _INBOX.abc", so requests 17 and 18 of one connection
	// share a lane.
	if (dot != std::string::npos) return "inbox " + reply.substr(0, dot);
	return "reply " + reply;
}

}  // namespace

// One message on its way through the pool. The strong pointer keeps the connection alive until the
// handler has returned, so that run can still publish the answer on it.
struct ClientCore::LaneEvent : public IOWorker::EventParam {
	std::shared_ptr<NatsConnection> connection;
	std::shared_ptr<Message> message;
	std::string lane;
};

std::shared_ptr<ClientCore> ClientCore::create(const std::shared_ptr<IOWorker>& worker, const std::shared_ptr<ZLSystem>& system) {
	std::shared_ptr<ClientCore> core = std::make_shared<ClientCore>(worker, system);
	// Binding weakly needs a shared_ptr that exists already, which rules out the constructor; a
	// strong binding would make the core hold itself through workerEvent_.
	core->workerEvent_ = IOWorker::EventCallback(&ClientCore::onWorkerEvent, std::weak_ptr<ClientCore>(core));
	return core;
}

ClientCore::ClientCore(const std::shared_ptr<IOWorker>& worker, const std::shared_ptr<ZLSystem>& system)
	: worker_(worker), system_(system) {
	if (!worker_ && system_) worker_ = system_->worker();
}

Address ClientCore::self() const { return system_ ? system_->address() : Address(); }

// startMutex_ stays held through connect, so a concurrent stop waits for the outcome instead of
// closing a connection that is half set up.
ErrorInfo ClientCore::start(const std::vector<std::string>& urls) {
	std::lock_guard<std::mutex> startLock(startMutex_);
	{
		std::lock_guard<std::mutex> lock(mutex_);
		if (current_) return ErrorInfo(MQError_AlreadyStarted, "already started; stop first");
	}
	std::shared_ptr<NatsConnection> conn = std::make_shared<NatsConnection>(weak_from_this(), self());
	{
		// Current before it connects, so that its first status change is reported.
		std::lock_guard<std::mutex> lock(mutex_);
		current_ = conn;
	}
	ErrorInfo result = conn->connect(urls);
	// An ErrorInfo tests true when it carries a failure. Clearing current_ lets start be tried
	// again.
	if (result) {
		{
			std::lock_guard<std::mutex> lock(mutex_);
			current_.reset();
		}
		conn->close();
	}
	return result;
}

ErrorInfo ClientCore::stop() {
	std::shared_ptr<NatsConnection> conn;
	{
		std::lock_guard<std::mutex> startLock(startMutex_);
		std::lock_guard<std::mutex> lock(mutex_);
		conn.swap(current_);
	}
	// Both locks are released by now: close waits for pending to drain, and a status report posted
	// there takes mutex_ in reportStatus.
	if (conn) conn->close();
	// Handlers and status callbacks that passed their check before current_ changed.
	activity_.waitAllIdle();
	return ErrorInfo();
}

std::shared_ptr<NatsConnection> ClientCore::current() const {
	std::lock_guard<std::mutex> lock(mutex_);
	return current_;
}

void ClientCore::setStatusCallback(const StatusCallback& callback, void* userData) {
	std::lock_guard<std::mutex> lock(mutex_);
	statusCallback_ = callback;
	statusUserData_ = userData;
}

ErrorInfo ClientCore::subscribe(const std::string& topic, void* owner, const RequestHandler& onRequest,
								const NotifyHandler& onNotify) {
	if (topic.empty()) return ErrorInfo(MQError_InvalidArgument, "empty topic");
	std::shared_ptr<NatsConnection> conn;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		// For a topic already in the table this is the existing entry, overwritten in place. The
		// broker subscription then stays as it is, since syncTopic finds it present.
		Topic& entry = topics_[topic];
		entry.owner = owner;
		entry.onRequest = onRequest;
		entry.onNotify = onNotify;
		conn = current_;
	}
	if (conn) conn->syncTopic(topic);
	return ErrorInfo();
}

ErrorInfo ClientCore::unsubcribe(void* owner) {
	std::vector<std::string> dropped;
	std::shared_ptr<NatsConnection> conn;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		for (auto it = topics_.begin(); it != topics_.end();) {
			if (it->second.owner == owner) {
				dropped.push_back(it->first);
				it = topics_.erase(it);
			} else {
				++it;
			}
		}
		conn = current_;
	}
	// The table changes first, then the broker, then comes the wait: a request that arrives in
	// between finds no entry in run and is answered as not served.
	if (conn)
		for (const std::string& topic : dropped) conn->syncTopic(topic);
	activity_.waitIdle(owner);
	return ErrorInfo();
}

bool ClientCore::servesTopic(const std::string& topic) const {
	std::lock_guard<std::mutex> lock(mutex_);
	return topics_.count(topic) != 0;
}

std::vector<std::string> ClientCore::topicList() const {
	std::lock_guard<std::mutex> lock(mutex_);
	std::vector<std::string> list;
	for (const auto& entry : topics_) list.push_back(entry.first);
	return list;
}

void ClientCore::dispatch(const std::shared_ptr<NatsConnection>& conn, const std::shared_ptr<Message>& message) {
	if (!worker_) {
		// The client library delivers one subscription's messages in order on one thread.
		run(conn, message);
		return;
	}
	std::shared_ptr<LaneEvent> event = std::make_shared<LaneEvent>();
	event->connection = conn;
	event->message = message;
	// The zero byte separates topic from sender. Two topics of one sender are two lanes and may
	// run at the same time.
	event->lane = message->topic() + '\0' + senderKey(*message);
	{
		std::lock_guard<std::mutex> lock(laneMutex_);
		auto it = lanes_.find(event->lane);
		if (it != lanes_.end()) {
			it->second.push_back(event);  // runs when the one before it has returned
			return;
		}
		// An empty queue marks the lane as busy; the message itself is posted, not stored. If 1, 2
		// and 3 arrive together, 1 is posted while 2 and 3 wait here for onWorkerEvent.
		lanes_[event->lane];
	}
	post(event);
}

void ClientCore::post(const std::shared_ptr<LaneEvent>& event) {
	// A refused event would leave its lane busy with nothing to move it on, so the whole lane
	// goes: one refused and two waiting are logged as 3.
	if (worker_->postEvent(workerEvent_, event)) return;
	size_t dropped = 1;
	{
		std::lock_guard<std::mutex> lock(laneMutex_);
		auto it = lanes_.find(event->lane);
		if (it != lanes_.end()) {
			dropped += it->second.size();
			lanes_.erase(it);
		}
	}
	logPrint(Public::Plinth::LOG_Level_WARN, __FILE__, __FUNCTION__, __LINE__,
			 "worker pool stopping; %d message(s) on %s dropped", static_cast<int>(dropped), event->message->topic());
}

void ClientCore::onWorkerEvent(const std::shared_ptr<IOWorker::EventParam>& param) {
	// The cast holds because post is the one place that uses workerEvent_, and it passes a
	// LaneEvent.
	std::shared_ptr<LaneEvent> event = std::static_pointer_cast<LaneEvent>(param);
	run(event->connection, event->message);
	// The handler has returned (an answer it gave is published): the next may run.
	std::shared_ptr<LaneEvent> next;
	{
		std::lock_guard<std::mutex> lock(laneMutex_);
		auto it = lanes_.find(event->lane);
		if (it == lanes_.end()) return;
		// Nothing arrived during the run. Check and erase happen under the mutex dispatch uses, so
		// a new message is either queued before this or finds no lane and starts one.
		if (it->second.empty()) {
			lanes_.erase(it);
			return;
		}
		next = it->second.front();
		it->second.pop_front();
	}
	post(next);
}

void ClientCore::run(const std::shared_ptr<NatsConnection>& conn, const std::shared_ptr<Message>& message) {
	RequestHandler onRequest;
	NotifyHandler onNotify;
	void* owner = nullptr;
	bool served = false;
	{
		// The check and the mark go together under the mutex: unsubcribe and stop change
		// the table or current_ under it, and then wait for every mark made before.
		std::lock_guard<std::mutex> lock(mutex_);
		if (current_ != conn) return;  // stopped meanwhile
		auto it = topics_.find(message->topic());
		if (it != topics_.end()) {
			served = true;
			owner = it->second.owner;
			// Copies, since the entry may be replaced or erased while the handler runs outside the
			// mutex.
			onRequest = it->second.onRequest;
			onNotify = it->second.onNotify;
			activity_.enter(owner);
		}
	}
	const bool notification = MessageAccess::replySubject(*message).empty();
	if (!served) {
		if (!notification)
			conn->pushMessageResponse(message->buildResponse(
				ErrorInfo(MQError_NoResponder, "topic not served: " + message->topic()), nullptr));
		return;
	}
	std::shared_ptr<Message> response;
	{
		// Scope makes no mark of its own; it takes over the one set under mutex_ and removes it at
		// the end of the block, also after an exception.
		ActivityTracker::Scope running(activity_, owner);
		try {
			if (notification)
				onNotify(message);
			else
				response = onRequest(message);
		} catch (const std::exception& error) {
			logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "handler of %s ended by exception: %s", message->topic(),
					 std::string(error.what()));
			if (!notification)
				response = message->buildResponse(ErrorInfo(MQError_HandlerFailed, "handler failed: " + std::string(error.what())),
												  nullptr);
		} catch (...) {
			logPrint(LOG_Level_ERROR, __FILE__, __FUNCTION__, __LINE__, "handler of %s ended by an unknown exception",
					 message->topic());
			if (!notification) response = message->buildResponse(ErrorInfo(MQError_HandlerFailed, "handler failed"), nullptr);
		}
	}
	if (response && !notification) conn->pushMessageResponse(response);
}

void ClientCore::reportStatus(const std::shared_ptr<NatsConnection>& conn, NetStatus status) {
	StatusCallback callback;
	void* userData = nullptr;
	{
		std::lock_guard<std::mutex> lock(mutex_);
		if (current_ != conn) return;
		callback = statusCallback_;
		userData = statusUserData_;
		// Left before the mark is made, as no Scope would remove it on this path.
		if (callback.empty()) return;
		activity_.enter(&statusKey_);
	}
	ActivityTracker::Scope running(activity_, &statusKey_);
	callback(status, userData);
}

}  // namespace MQ
}  // namespace Zelmora
