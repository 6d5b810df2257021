// A central server for SDK tests: a nats-server, the simulator's SDK side on the
// central-server identity, and a scenario with one wall, one view and one tour plan.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "CentralSimSdk/Server.h"
#include "Plinth/Network/IOWorker.h"
#include "ZLMQ/ZLMQClient.h"
#include "ZlTestSupport/NatsServer.h"
#include "ZlTestSupport/Wait.h"

namespace SdkTest {

// The name and password appear again in the users list of the scenario text below; a change to one
// needs the same change in the other, or every login in the tests is refused.
const char* const testUser = "operator";
const char* const testPassword = "fixture-pass-7Q";

// The tests compare against these ids, names and numbers directly, so an edit here can break
// expectations in the test cases.
inline const char* scenarioJson() {
	return R"({
  "users": [{"name": "operator", "password": "fixture-pass-7Q"}, {"name": "guest", "password": "other"}],
  "server": {"id": "central-1", "name": "Central", "version": "1.5.0.0",
             "addresses": ["192.0.2.7", "127.0.0.1"], "port": 8092, "selected": true},
  "compatibleVersions": {"min": "1.4.0.0", "max": "1.5.9.9"},
  "walls": [{
    "id": "wall-1",
    "info": {"wallId": "wall-1", "text2": "Lobby wall", "value1": 3},
    "detail": {
      "info": {"text1": "Lobby", "screens": {"screens": [
        {"config": {"id": "screen-A", "name": "Left"}},
        {"config": {"id": "screen-B", "name": "Right"}}]},
        "matrices": {"items": [{"id": "m1", "inUse": true, "layouts": [{"screenId": "screen-A"}]}]}},
      "statuses": {"items": [{"text1": "screen-A", "value": 1}]}
    }
  }],
  "views": {"view-1": {"text1": "View one", "value1": 4}},
  "tourPlans": {"tour-1": {"text1": "tour-1", "text2": "Morning", "state": 1}}
})";
}

// The broker and the simulated server; the server side connects by itself.
class CentralServer {
public:
	// Brings the parts up in order of need: broker, scenario, worker, system, client, connection,
	// server. Returns false at the first step that fails and leaves the later pointers null.
	bool start() {
		if (!nats.start()) return false;
		std::string error;
		if (!CentralSimSdk::Scenario::fromJson(scenarioJson(), scenario, error)) return false;
		// The real port is known only once the broker runs, and it has to be in the scenario
		// before the Server is built from it.
		scenario.server.node.detail.port = static_cast<uint32_t>(nats.port());
		worker = std::make_shared<Public::Network::IOWorker>(Public::Network::IOWorker::ThreadNum(2));
		system = std::make_shared<Zelmora::MQ::ZLSystem>(worker, Zelmora::MQ::KvoProtoZLMQRoleType_CentralServer,
														 "central");
		client = std::make_shared<Zelmora::MQ::ZLMQClient>(worker, system);
		connection = client->createConnectionClient(Zelmora::MQ::ConnectionType_Message);
		server.reset(new CentralSimSdk::Server(scenario));
		// Attached before the connection starts, so the server is in place when the first request
		// can arrive. A true result is an error.
		if (server->attach(connection)) return false;
		connection->startByServerIp(nats.address(), nats.port(), false);
		return waitConnected(connection);
	}
	// The pointers are null when start() gave up early. The server is detached while its
	// connection still exists.
	~CentralServer() {
		if (server) server->detach();
		if (connection) connection->stop();
	}

	// Polls until connection() is no longer null, which is taken as the sign of being connected.
	// Returns false when the time runs out.
	static bool waitConnected(const std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient>& client, int timeoutMs = 10000) {
		return ZlTest::waitUntil([&] { return client->connection() != nullptr; }, timeoutMs);
	}

	// Declared first and so destroyed last: the broker object outlives the connection and the
	// server that use it.
	ZlTest::NatsServer nats;
	CentralSimSdk::Scenario scenario;
	std::shared_ptr<Public::Network::IOWorker> worker;
	std::shared_ptr<Zelmora::MQ::ZLSystem> system;
	std::shared_ptr<Zelmora::MQ::ZLMQClient> client;
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> connection;
	std::unique_ptr<CentralSimSdk::Server> server;
};

}  // namespace SdkTest
