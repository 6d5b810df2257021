// The message-queue client of one identity: hands out connection clients that share
// its system and worker pool.
#pragma once

#include "Plinth/Network/IOWorker.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZLMQ/ZLMQDefine.h"
#include "ZLMQ/ZLSystem.h"

#include <memory>

namespace Zelmora {
namespace MQ {

class ZLMQClient {
public:
	ZLMQClient(const std::shared_ptr<Public::Network::IOWorker>& worker, const std::shared_ptr<ZLSystem>& system)
		: worker_(worker), system_(system) {}
	virtual ~ZLMQClient() {}

	std::shared_ptr<ZLSystem> system() const { return system_; }
	// A new, not yet started connection client; never null.
	std::shared_ptr<ZLMQConnectionClient> createConnectionClient(ConnectionType type) {
		return std::make_shared<ZLMQConnectionClient>(worker_, system_, type);
	}

private:
	std::shared_ptr<Public::Network::IOWorker> worker_;
	std::shared_ptr<ZLSystem> system_;
};

}  // namespace MQ
}  // namespace Zelmora
