// A test suite with one nats-server of its own, and started endpoints on it.
#pragma once

#include "MQTestSupport.h"
#include "ZlTestSupport/NatsServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ZlTest {

class BrokerTest : public ::testing::Test {
protected:
	// A failed assertion here would only mark the cases skipped, and CTest passes
	// skipped cases: each case fails on its own instead.
	static void SetUpTestSuite() {
		broker = new NatsServer;
		brokerError.clear();
		if (!broker->start()) brokerError = "nats-server did not start: " + broker->error();
	}
	static void TearDownTestSuite() {
		delete broker;
		broker = nullptr;
	}
	void SetUp() override { ASSERT_TRUE(brokerError.empty()) << brokerError; }

	// A started endpoint that serves the ping topic.
	static std::unique_ptr<Endpoint> endpoint(Zelmora::MQ::KvoProtoZLMQRoleType role, const std::string& name,
											  unsigned threads = 4) {
		std::unique_ptr<Endpoint> result(new Endpoint(role, name, threads));
		servePing(*result);
		EXPECT_FALSE(result->client->startByServerIp(broker->address(), broker->port(), false));
		EXPECT_TRUE(result->waitConnected());
		return result;
	}

	inline static NatsServer* broker = nullptr;
	inline static std::string brokerError;
};

}  // namespace ZlTest
