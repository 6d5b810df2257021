// A central server for the connecter tests: a nats-server, the simulator's SDK side on
// the central-server identity (server record pointing at that broker), and the two host
// notice topics answered with a chosen code and recorded.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CentralSimSdk/Server.h"
#include "Plinth/Network/IOWorker.h"
#include "Protocol/ZLPacket.h"
#include "ZLMQ/ZLMQConnectionClient.h"
#include "ZlTestSupport/NatsServer.h"

namespace RolesTest {

class CentralFixture {
public:
	struct Notice {
		std::string topic;
		std::string from;
		std::string body;  // the encoded structure
	};

	~CentralFixture();

	// Starts the broker and the server; the server record names version and the broker's port.
	bool start(const std::string& version = "1.5.0.0", const std::string& minVersion = "1.0.0.0",
			   const std::string& maxVersion = "1.5.9.9");

	// Sends a request to a host and waits for the answer; its code (retried while nobody
	// serves the topic yet, up to timeoutMs).
	int requestHost(const std::string& hostName, const std::string& topic, const Zelmora::Protocol::ZLPacket& body,
					int timeoutMs = 10000);
	int requestHostRaw(const std::string& hostName, const std::string& topic, const std::string& bytes,
					   int timeoutMs = 10000);

	std::vector<Notice> notices(const std::string& topic) const;
	// The code the notice topics are answered with.
	std::atomic<int> noticeReply{0};

	ZlTest::NatsServer nats;
	CentralSimSdk::Scenario scenario;

private:
	std::shared_ptr<Zelmora::MQ::Message> onNotice(const std::shared_ptr<Zelmora::MQ::Message>& request);
	int send(const std::string& hostName, const std::string& topic, const Public::Plinth::SharedBuffer& bytes, int timeoutMs);

	std::shared_ptr<Public::Network::IOWorker> worker_;
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> connection_;
	std::unique_ptr<CentralSimSdk::Server> server_;
	mutable std::mutex mutex_;
	std::vector<Notice> notices_;
};

}  // namespace RolesTest
