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
	static void SetUpTestSuite() {
		broker = new NatsServer;
		ASSERT_TRUE(broker->start()) << broker->error();
	}
	static void TearDownTestSuite() {
		delete broker;
		broker = nullptr;
	}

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
};

}  // namespace ZlTest
