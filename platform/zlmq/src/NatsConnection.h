// A Connection over one NATS client connection: SendAsap, retry at start, reconnect
// for ever; requests carry a reply inbox, and result, time-out, level and sender
// travel in message headers.
#pragma once

#include "ZLMQ/Connection.h"

#include <memory>
#include <string>
#include <vector>

namespace Zelmora {
namespace MQ {

class ClientCore;

class NatsConnection : public Connection, public std::enable_shared_from_this<NatsConnection> {
public:
	NatsConnection(const std::weak_ptr<ClientCore>& core, const Address& self);
	~NatsConnection() override;
	NatsConnection(const NatsConnection&) = delete;
	NatsConnection& operator=(const NatsConnection&) = delete;

	// Starts connecting (once); success also when the broker is not up yet.
	Public::Plinth::ErrorInfo connect(const std::vector<std::string>& urls);
	// Closes the NATS connection, fails what waits and waits for running callbacks.
	void close();
	bool isClosed() const;
	// Makes the NATS subscription of topic match the core's topic table.
	void syncTopic(const std::string& topic);

	Public::Plinth::ErrorInfo pushMessageResponse(const std::shared_ptr<Message>& response) override;
	int64_t pushMessageRequest(const std::string& topic, const Protocol::ZLPacket* body, const Protocol::ZLPacket* second,
							   ZLProtoMessageLevel level, const ResponseCallback& onResponse, int timeoutMs) override;
	int64_t pushMessageRequestTo(const Address& to, const std::string& topic, const Protocol::ZLPacket* body,
								 const Protocol::ZLPacket* second, ZLProtoMessageLevel level,
								 const ResponseCallback& onResponse, int timeoutMs) override;
	int64_t pushRawRequest(const Address& to, const std::string& topic, const Public::Plinth::SharedBuffer& body,
						   ZLProtoMessageLevel level, const ResponseCallback& onResponse, int timeoutMs) override;
	Public::Network::NetStatus status() const override;
	const Address& self() const override;

private:
	struct PrivateData;
	friend struct NatsCallbacks;

	void postStatus(Public::Network::NetStatus status);

	std::unique_ptr<PrivateData> d_;
};

}  // namespace MQ
}  // namespace Zelmora
