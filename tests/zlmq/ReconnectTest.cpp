// The broker going away and coming back: status reports, failures of what waited,
// requests and subscriptions after the reconnect, and a start before the broker is up.
#include "MQTestSupport.h"
#include "ZlTestSupport/NatsServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace ZlTest {
namespace {

using Public::Network::NetStatus;
using Public::Plinth::ErrorInfo;
using Public::Plinth::SharedBuffer;
using namespace Zelmora::MQ;

typedef ZLDispatcher::RequestHandler Handler;
const ZLDispatcher::NotifyHandler noNotify;

// Status callbacks as they arrive, with their user data.
class StatusLog {
public:
	void onStatus(NetStatus status, void* userData) {
		std::lock_guard<std::mutex> lock(mutex_);
		statuses_.push_back(status);
		userData_.push_back(userData);
	}
	bool waitFor(NetStatus status, size_t after, int timeoutMs = 10000) {
		return waitUntil(
			[&] {
				std::lock_guard<std::mutex> lock(mutex_);
				for (size_t i = after; i < statuses_.size(); ++i)
					if (statuses_[i] == status) return true;
				return false;
			},
			timeoutMs);
	}
	size_t size() {
		std::lock_guard<std::mutex> lock(mutex_);
		return statuses_.size();
	}
	std::vector<void*> userData() {
		std::lock_guard<std::mutex> lock(mutex_);
		return userData_;
	}

private:
	std::mutex mutex_;
	std::vector<NetStatus> statuses_;
	std::vector<void*> userData_;
};

Handler echo() {
	return Handler([](const std::shared_ptr<Message>& request) {
		Zelmora::Protocol::ZLProtoString reply = textBody(textOf(request));
		return request->buildResponse(ErrorInfo(), &reply);
	});
}

bool roundTrip(const Endpoint& from, const Address& to, const std::string& topic, const std::string& text) {
	std::shared_ptr<Connection> conn = from.connection();
	if (!conn) return false;
	ResponseLog log;
	Zelmora::Protocol::ZLProtoString body = textBody(text);
	conn->pushMessageRequestTo(to, topic, &body, nullptr, ZLProtoMessageLevel_Normal, log.callback(), 5000);
	return log.waitCount(1) && !log.at(0)->errorInfo() && textOf(log.at(0)) == text;
}

TEST(ReconnectTest, BrokerRestartIsReportedAndRequestsAndNewSubscriptionsFlowAfterIt) {
	NatsServer broker;
	ASSERT_TRUE(broker.start()) << broker.error();
	Endpoint server(KvoProtoZLMQRoleType_CentralServer, "sim");
	Endpoint display(KvoProtoZLMQRoleType_Display, "screen restart");
	servePing(server);
	servePing(display);

	std::shared_ptr<StatusLog> statuses = std::make_shared<StatusLog>();
	int userData = 0;
	display.client->registeStatusCallback(
		ZLMQConnectionClient::StatusCallback(&StatusLog::onStatus, std::weak_ptr<StatusLog>(statuses)), &userData);
	int owner = 0;
	display.client->subscribe("topic_before", &owner, echo(), noNotify);
	int never = 0;
	server.client->subscribe("topic_never", &never, Handler([](const std::shared_ptr<Message>&) {
		return std::shared_ptr<Message>();
	}), noNotify);

	ASSERT_FALSE(server.client->startByServerIp(broker.address(), broker.port(), false));
	ASSERT_FALSE(display.client->startByServerIp(broker.address(), broker.port(), false));
	ASSERT_TRUE(display.waitConnected());
	ASSERT_TRUE(statuses->waitFor(Public::Network::NetStatus_Connected, 0));
	ASSERT_TRUE(waitServed(server, display.address()));
	ASSERT_TRUE(waitServed(display, Address::server()));
	ASSERT_TRUE(roundTrip(server, display.address(), "topic_before", "one"));

	std::shared_ptr<Connection> held = display.connection();
	ResponseLog waiting;
	held->pushRawRequest(Address::server(), "topic_never", SharedBuffer(), ZLProtoMessageLevel_Normal, waiting.callback(), 60000);

	size_t before = statuses->size();
	ASSERT_TRUE(broker.stop());
	ASSERT_TRUE(waitUntil([&] { return display.client->connectionStatus() != Public::Network::NetStatus_Connected; }, 10000));
	EXPECT_FALSE(display.client->connection());
	EXPECT_TRUE(statuses->waitFor(Public::Network::NetStatus_Disconnected, before));
	ASSERT_TRUE(waiting.waitCount(1));
	EXPECT_EQ(waiting.at(0)->errorInfo().errorCode(), MQError_ConnectionLost);

	// While it is down: requests fail at once, on a library thread; subscriptions wait.
	ResponseLog down;
	EXPECT_EQ(held->pushRawRequest(Address::server(), pingTopic, SharedBuffer(), ZLProtoMessageLevel_Normal, down.callback(), 60000), 0);
	ASSERT_TRUE(down.waitCount(1));
	EXPECT_EQ(down.at(0)->errorInfo().errorCode(), MQError_NotConnected);
	EXPECT_NE(down.threadAt(0), std::this_thread::get_id());
	int later = 0;
	display.client->subscribe("topic_while_down", &later, echo(), noNotify);

	before = statuses->size();
	ASSERT_TRUE(broker.restart()) << broker.error();
	ASSERT_TRUE(display.waitConnected());
	ASSERT_TRUE(server.waitConnected());
	EXPECT_TRUE(statuses->waitFor(Public::Network::NetStatus_Connected, before));
	ASSERT_TRUE(waitServed(server, display.address()));
	EXPECT_TRUE(roundTrip(server, display.address(), "topic_before", "two"));
	EXPECT_TRUE(roundTrip(server, display.address(), "topic_while_down", "three"));
	for (void* data : statuses->userData()) EXPECT_EQ(data, &userData);

	// No status callback after stop, even when the broker goes away again.
	display.client->stop();
	before = statuses->size();
	broker.stop();
	ASSERT_TRUE(waitUntil([&] { return server.client->connectionStatus() != Public::Network::NetStatus_Connected; }, 10000));
	EXPECT_EQ(statuses->size(), before);
}

TEST(ReconnectTest, StartBeforeTheBrokerIsUpConnectsWhenItComes) {
	NatsServer broker;
	ASSERT_TRUE(broker.start()) << broker.error();
	ASSERT_TRUE(broker.stop());  // keeps the port, now with nobody on it

	Endpoint display(KvoProtoZLMQRoleType_Display, "early screen");
	servePing(display);
	int owner = 0;
	display.client->subscribe("topic_early", &owner, echo(), noNotify);
	EXPECT_FALSE(display.client->startByServerIp(broker.address(), broker.port(), false));
	EXPECT_NE(display.client->connectionStatus(), Public::Network::NetStatus_Connected);
	EXPECT_FALSE(display.client->connection());

	ASSERT_TRUE(broker.restart()) << broker.error();
	Endpoint server(KvoProtoZLMQRoleType_CentralServer, "sim");
	ASSERT_FALSE(server.client->startByServerIp(broker.address(), broker.port(), false));
	ASSERT_TRUE(display.waitConnected());
	ASSERT_TRUE(waitServed(server, display.address()));
	EXPECT_TRUE(roundTrip(server, display.address(), "topic_early", "hello"));
}

}  // namespace
}  // namespace ZlTest
