// The state of one connection client that outlives its connections: the topic table,
// the running handlers, the status callback and the current connection.
#pragma once

#include "ActivityTracker.h"
#include "Base/Network/NetStatus.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Network/IOWorker.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZLMQ/ZLSystem.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zelmora {
namespace MQ {

class NatsConnection;

class ClientCore : public std::enable_shared_from_this<ClientCore> {
public:
	typedef ZLDispatcher::RequestHandler RequestHandler;
	typedef ZLDispatcher::NotifyHandler NotifyHandler;
	typedef ZLMQConnectionClient::StatusCallback StatusCallback;

	// Use create: the worker events bind the core weakly.
	static std::shared_ptr<ClientCore> create(const std::shared_ptr<Public::Network::IOWorker>& worker,
											  const std::shared_ptr<ZLSystem>& system);
	ClientCore(const std::shared_ptr<Public::Network::IOWorker>& worker, const std::shared_ptr<ZLSystem>& system);

	Public::Plinth::ErrorInfo start(const std::vector<std::string>& urls);
	Public::Plinth::ErrorInfo stop();
	std::shared_ptr<NatsConnection> current() const;

	void setStatusCallback(const StatusCallback& callback, void* userData);
	Public::Plinth::ErrorInfo subscribe(const std::string& topic, void* owner, const RequestHandler& onRequest,
										const NotifyHandler& onNotify);
	Public::Plinth::ErrorInfo unsubcribe(void* owner);
	bool servesTopic(const std::string& topic) const;
	std::vector<std::string> topicList() const;

	const std::shared_ptr<ZLSystem>& system() const { return system_; }
	Address self() const;

	// A request or notification received on conn, on a client-library thread: handed
	// to the worker pool, or run here when there is none. The pool runs the messages of
	// one topic from one sender one after another, in the order they arrived.
	void dispatch(const std::shared_ptr<NatsConnection>& conn, const std::shared_ptr<Message>& message);
	// A status change of conn, on its library thread.
	void reportStatus(const std::shared_ptr<NatsConnection>& conn, Public::Network::NetStatus status);

private:
	struct Topic {
		void* owner = nullptr;
		RequestHandler onRequest;
		NotifyHandler onNotify;
	};

	struct LaneEvent;

	void onWorkerEvent(const std::shared_ptr<Public::Network::IOWorker::EventParam>& param);
	void post(const std::shared_ptr<LaneEvent>& event);
	void run(const std::shared_ptr<NatsConnection>& conn, const std::shared_ptr<Message>& message);

	std::shared_ptr<Public::Network::IOWorker> worker_;
	std::shared_ptr<ZLSystem> system_;
	Public::Network::IOWorker::EventCallback workerEvent_;

	// Serialises start and stop; never held while waiting for callbacks.
	std::mutex startMutex_;
	mutable std::mutex mutex_;
	std::map<std::string, Topic> topics_;
	std::shared_ptr<NatsConnection> current_;
	StatusCallback statusCallback_;
	void* statusUserData_ = nullptr;
	ActivityTracker activity_;
	// One entry per topic and sender with a message on the pool; it holds the messages
	// that arrived meanwhile. Gone once the last of them has run.
	std::mutex laneMutex_;
	std::map<std::string, std::deque<std::shared_ptr<LaneEvent>>> lanes_;
	const char statusKey_ = 0;  // the status callback's key in activity_
};

}  // namespace MQ
}  // namespace Zelmora
