// The simulator's own message-queue identity and connection.
#pragma once

#include "Plinth/ErrorInfo.h"
#include "Plinth/Network/IOWorker.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZLMQ/ZLSystem.h"

#include <memory>
#include <string>

namespace CentralSim {

class SimClient {
public:
	// name: the simulator's identity; it serves the server topics whatever the name.
	explicit SimClient(const std::string& name);
	~SimClient();

	Public::Plinth::ErrorInfo start(const std::string& address, int port);
	bool waitConnected(int timeoutMs);
	Zelmora::MQ::ZLMQConnectionClient& client() { return *client_; }

private:
	std::shared_ptr<Public::Network::IOWorker> pool_;
	std::shared_ptr<Zelmora::MQ::ZLSystem> system_;
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> client_;
};

}  // namespace CentralSim
