// The broker going away and coming back: status reports, failures of what waited,
// requests and subscriptions after the reconnect, and a start before the broker is up.
#include "MQTestSupport.h"
#include "ZlTestSupport/NatsServer.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// Holds the client library's notice thread, which serves every connection of the
// process: a raw connection whose disconnect callback waits until release(). The
// state is static because the library may call back after the connection is gone.
class NoticeThreadHold {
public:
	NoticeThreadHold() {
		std::lock_guard<std::mutex> lock(gate().mutex);
		gate().holding = false;
		gate().released = false;
	}
	~NoticeThreadHold() {
		release();
		if (nc_ != nullptr) natsConnection_Destroy(nc_);
		if (options_ != nullptr) natsOptions_Destroy(options_);
	}
	bool connect(const std::string& url) {
		return natsOptions_Create(&options_) == NATS_OK && natsOptions_SetURL(options_, url.c_str()) == NATS_OK &&
			   natsOptions_SetMaxReconnect(options_, -1) == NATS_OK &&
			   natsOptions_SetDisconnectedCB(options_, &NoticeThreadHold::onDisconnected, nullptr) == NATS_OK &&
			   natsConnection_Connect(&nc_, options_) == NATS_OK;
	}
	bool waitHolding() {
		std::unique_lock<std::mutex> lock(gate().mutex);
		return gate().changed.wait_for(lock, std::chrono::seconds(10), [] { return gate().holding; });
	}
	void release() {
		std::lock_guard<std::mutex> lock(gate().mutex);
		gate().released = true;
		gate().changed.notify_all();
	}

private:
	struct Gate {
		std::mutex mutex;
		std::condition_variable changed;
		bool holding = false;
		bool released = false;
	};
	static Gate& gate() {
		static Gate* instance = new Gate;  // outlives the library's threads
		return *instance;
	}
	static void onDisconnected(natsConnection*, void*) {
		std::unique_lock<std::mutex> lock(gate().mutex);
		gate().holding = true;
		gate().changed.notify_all();
		gate().changed.wait_for(lock, std::chrono::seconds(20), [] { return gate().released; });
	}

	natsOptions* options_ = nullptr;
	natsConnection* nc_ = nullptr;
};

// On a loaded machine the notice of a lost link can come after the reconnect. It must
// not fail a request that went out on the new link and is still being answered.
TEST(ReconnectTest, LateNoticeOfALostLinkSparesTheRequestsOfTheNewOne) {
	NatsServer broker, other;
	ASSERT_TRUE(broker.start()) << broker.error();
	ASSERT_TRUE(other.start()) << other.error();
	// Answers once the test lets it, so that the request waits across the late notice.
	std::mutex answerMutex;
	std::condition_variable answerChanged;
	bool mayAnswer = false;
	int owner = 0;
	Endpoint server(KvoProtoZLMQRoleType_CentralServer, "sim");
	Endpoint display(KvoProtoZLMQRoleType_Display, "screen late notice");
	NoticeThreadHold hold;  // released first when the test ends
	ASSERT_TRUE(hold.connect(other.url()));
	servePing(server);
	std::shared_ptr<StatusLog> statuses = std::make_shared<StatusLog>();
	display.client->registeStatusCallback(
		ZLMQConnectionClient::StatusCallback(&StatusLog::onStatus, std::weak_ptr<StatusLog>(statuses)), nullptr);
	server.client->subscribe("topic_held", &owner, Handler([&](const std::shared_ptr<Message>& request) {
		std::unique_lock<std::mutex> lock(answerMutex);
		answerChanged.wait_for(lock, std::chrono::seconds(10), [&] { return mayAnswer; });
		return request->buildResponse(ErrorInfo(), nullptr);
	}), noNotify);
	ASSERT_FALSE(server.client->startByServerIp(broker.address(), broker.port(), false));
	ASSERT_FALSE(display.client->startByServerIp(broker.address(), broker.port(), false));
	ASSERT_TRUE(waitServed(display, Address::server()));

	ASSERT_TRUE(other.stop());
	ASSERT_TRUE(hold.waitHolding());
	ASSERT_TRUE(broker.stop());
	ASSERT_TRUE(broker.restart()) << broker.error();
	ASSERT_TRUE(waitServed(display, Address::server()));
	// Connected again on a new link, and the notice of the old one not through yet.
	ASSERT_FALSE(statuses->waitFor(Public::Network::NetStatus_Disconnected, 0, 0)) << "the notice was not held back";
	size_t before = statuses->size();

	ResponseLog log;
	std::shared_ptr<Connection> conn = display.connection();
	ASSERT_TRUE(conn);
	conn->pushRawRequest(Address::server(), "topic_held", SharedBuffer(), ZLProtoMessageLevel_Normal, log.callback(), 10000);
	hold.release();
	// The late notice is through once its status report is.
	ASSERT_TRUE(statuses->waitFor(Public::Network::NetStatus_Disconnected, before));
	{
		std::lock_guard<std::mutex> lock(answerMutex);
		mayAnswer = true;
	}
	answerChanged.notify_all();
	ASSERT_TRUE(log.waitCount(1, 10000));
	EXPECT_FALSE(log.at(0)->errorInfo()) << log.at(0)->errorInfo().errorMessage();
	EXPECT_EQ(display.client->connectionStatus(), Public::Network::NetStatus_Connected);
	server.client->unsubcribe(&owner);
}

}  // namespace
}  // namespace ZlTest
