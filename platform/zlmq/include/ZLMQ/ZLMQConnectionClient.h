// One connection to a broker for one identity, kept up for ever (reconnects by
// itself), and the topic dispatcher of that identity. Handlers run on the system's
// worker pool, or on the client library's threads when there is none; status
// callbacks and response callbacks run on library threads.
#pragma once

#include "Base/Function.h"
#include "Base/Network/NetStatus.h"
#include "Plinth/ErrorInfo.h"
#include "Plinth/Network/IOWorker.h"
#include "ZLMQ/Connection.h"
#include "ZLMQ/ZLDispatcher.h"
#include "ZLMQ/ZLMQDefine.h"
#include "ZLMQ/ZLSystem.h"

#include <memory>
#include <string>

namespace Zelmora {
namespace MQ {

class ClientCore;

class ZLMQConnectionClient : public ZLDispatcher {
public:
	typedef Public::Plinth::Function<void (*)(Public::Network::NetStatus, void*)> StatusCallback;

	// worker: the pool handlers run on (null: the system's pool, else library threads).
	ZLMQConnectionClient(const std::shared_ptr<Public::Network::IOWorker>& worker, const std::shared_ptr<ZLSystem>& system,
						 ConnectionType type);
	// Stops first.
	~ZLMQConnectionClient() override;
	ZLMQConnectionClient(const ZLMQConnectionClient&) = delete;
	ZLMQConnectionClient& operator=(const ZLMQConnectionClient&) = delete;

	// Starts connecting to the broker at address:port and returns; success also while
	// the broker is not reachable yet (connecting goes on in the background). flag is
	// accepted and not used. MQError_AlreadyStarted until stop.
	Public::Plinth::ErrorInfo startByServerIp(const std::string& address, int port, bool flag);
	// The same with the servers the systems file lists for systemId.
	Public::Plinth::ErrorInfo startBySystemId(const std::string& systemId);
	// Closes the connection: waiting requests get MQError_Stopped, and it waits for
	// running handlers and callbacks (other than the calling one). May be started again.
	Public::Plinth::ErrorInfo stop();

	// The current connection while it is connected; null otherwise.
	std::shared_ptr<Connection> connection() const;
	// NetStatus_Connected (0) while connected.
	Public::Network::NetStatus connectionStatus() const;
	// Later status changes call callback(status, userData) on a library thread, in
	// order; none after stop. Replaces an earlier callback.
	void registeStatusCallback(const StatusCallback& callback, void* userData);

	using ZLDispatcher::subscribe;
	Public::Plinth::ErrorInfo subscribe(const std::string& topic, void* owner, const RequestHandler& onRequest,
										const NotifyHandler& onNotify) override;
	Public::Plinth::ErrorInfo unsubcribe(void* owner) override;

	std::shared_ptr<ZLSystem> system() const;
	ConnectionType type() const { return type_; }

private:
	ConnectionType type_;
	std::shared_ptr<ClientCore> core_;
};

}  // namespace MQ
}  // namespace Zelmora
