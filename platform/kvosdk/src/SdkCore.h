// The state behind one kvoSDK handle: queue identity, worker pool, the SDK thread,
// and what the SDK learned about the server systems.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KvoSDK/kvoSDK.h"
#include "Plinth/Network/IOWorker.h"
#include "SdkCallbackQueue.h"
#include "ZLMQ/ZLMQClient.h"

namespace Zelmora {
namespace Kvo {

// Must be owned by a shared_ptr before serverList or checkVersion is called, since both use
// shared_from_this. A running version check holds such a reference, so the core outlives it.
class SdkCore : public std::enable_shared_from_this<SdkCore> {
public:
	SdkCore(const KvoSDKConfigure& configure, KvoProtoZLMQRoleType role, const std::string& name);
	~SdkCore();
	SdkCore(const SdkCore&) = delete;
	SdkCore& operator=(const SdkCore&) = delete;

	std::shared_ptr<MQ::ZLMQClient> client() const { return client_; }
	SdkCallbackQueue& callbacks() { return callbacks_; }
	const std::string& name() const { return name_; }

	std::map<std::string, ZLServerInfo> serverList(const std::string& systemId);
	void checkVersion(const std::string& address, uint32_t port, const Public::Plinth::Version& version,
					  const kvoSDK::CompatibleCallback& callback, KvoUserdata* userdata, uint32_t timeoutMs);

private:
	// One per system id, created on first use and kept until the core is destroyed; asking,
	// lastAskMs and answer are accessed under mutex_.
	struct ServerProbe {
		std::shared_ptr<MQ::ZLMQConnectionClient> client;
		// Null until the first answer, and again after a failed request.
		std::shared_ptr<ZLServerInfo> answer;
		uint64_t lastAskMs = 0;
		bool asking = false;
	};

	std::string name_;
	// Declared in this order because system_ is built from worker_, and client_ from both.
	std::shared_ptr<Public::Network::IOWorker> worker_;
	std::shared_ptr<MQ::ZLSystem> system_;
	std::shared_ptr<MQ::ZLMQClient> client_;
	SdkCallbackQueue callbacks_;
	std::mutex mutex_;
	std::map<std::string, std::shared_ptr<ServerProbe>> probes_;
};

}  // namespace Kvo
}  // namespace Zelmora
