// Header values of requests as any other client of the broker may send them: the level
// and the sender's role are numbers of the sender's choosing and arrive as sent.
#include "MQTestSupport.h"
#include "ZLMQ/Subject.h"
#include "ZlTestSupport/NatsServer.h"

#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace ZlTest {
namespace {

using namespace Zelmora::MQ;

struct Seen {
	int level;
	int role;
	std::string name;
};

TEST(HeaderValuesTest, LevelAndSenderRoleArriveAsSent) {
	NatsServer broker;
	ASSERT_TRUE(broker.start()) << broker.error();
	Endpoint display(KvoProtoZLMQRoleType_Display, "wall");
	std::mutex mutex;
	std::vector<Seen> seen;
	int owner = 0;
	display.client->subscribe(
		"topic_levels", &owner, ZLDispatcher::RequestHandler([&](const std::shared_ptr<Message>& request) {
			std::lock_guard<std::mutex> lock(mutex);
			seen.push_back(Seen{static_cast<int>(request->level()), static_cast<int>(request->from().role), request->from().name});
			return request->buildResponse(Public::Plinth::ErrorInfo(), nullptr);
		}),
		ZLDispatcher::NotifyHandler());
	servePing(display);
	ASSERT_FALSE(display.client->startByServerIp(broker.address(), broker.port(), false));
	Endpoint requester(KvoProtoZLMQRoleType_HostSDK, "host");
	ASSERT_FALSE(requester.client->startByServerIp(broker.address(), broker.port(), false));
	ASSERT_TRUE(requester.waitConnected());
	ASSERT_TRUE(waitServed(requester, display.address()));

	natsConnection* raw = nullptr;
	ASSERT_EQ(natsConnection_ConnectTo(&raw, broker.url().c_str()), NATS_OK);
	const std::string subject = Subject::make(display.address(), "topic_levels");
	struct Sent {
		const char* level;
		const char* from;
		Seen expected;
	};
	const Sent sent[] = {
		{"0", "2.host", {0, 2, "host"}},
		{"5", "201.other", {5, 201, "other"}},
		{"2147483647", "999999999.x", {2147483647, 999999999, "x"}},
	};
	for (const Sent& one : sent) {
		natsMsg* message = nullptr;
		// A request (with a reply subject nobody reads), not a notification.
		ASSERT_EQ(natsMsg_Create(&message, subject.c_str(), "_INBOX.raw.1", "", 0), NATS_OK);
		natsMsgHeader_Set(message, "Zl-Level", one.level);
		natsMsgHeader_Set(message, "Zl-From", one.from);
		EXPECT_EQ(natsConnection_PublishMsg(raw, message), NATS_OK);
		natsMsg_Destroy(message);
	}
	natsConnection_Flush(raw);

	ASSERT_TRUE(waitUntil([&] {
		std::lock_guard<std::mutex> lock(mutex);
		return seen.size() >= 3;
	}, 10000));
	natsConnection_Destroy(raw);
	std::lock_guard<std::mutex> lock(mutex);
	ASSERT_EQ(seen.size(), 3u);
	// Each comes from another sender, so they may be handled in any order.
	std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.level < b.level; });
	for (size_t i = 0; i < 3; ++i) {
		EXPECT_EQ(seen[i].level, sent[i].expected.level) << sent[i].level;
		EXPECT_EQ(seen[i].role, sent[i].expected.role) << sent[i].from;
		EXPECT_EQ(seen[i].name, sent[i].expected.name) << sent[i].from;
	}
}

}  // namespace
}  // namespace ZlTest
