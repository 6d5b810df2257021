// The SDK against a real broker and the simulated central server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "KvoSDK/KvoSdkTopics.h"
#include "KvoSDK/kvoSDK.h"
#include "SdkTestSupport.h"
#include "ZLMQ/ZLMQClient.h"
#include "ZlTestSupport/TempDir.h"

using namespace Zelmora::Kvo;
using Public::Plinth::ErrorInfo;
using Zelmora::Protocol::ZLProtoLoginResponse;

namespace {

// Collects the answers of asynchronous calls with the thread they came on.
struct Answers {
	// Guards the three vectors: add() runs on the SDK's thread while the test thread polls
	// count(). Tests index the vectors directly only after count() has shown that the entry is
	// there.
	std::mutex mutex;
	std::vector<int> codes;
	std::vector<KvoUserdata*> userdata;
	std::vector<std::thread::id> threads;
	// All three entries are pushed under one lock, so the same index in codes, userdata and
	// threads describes the same answer.
	void add(const ErrorInfo& result, KvoUserdata* tag) {
		std::lock_guard<std::mutex> lock(mutex);
		codes.push_back(result.errorCode());
		userdata.push_back(tag);
		threads.push_back(std::this_thread::get_id());
	}
	size_t count() {
		std::lock_guard<std::mutex> lock(mutex);
		return codes.size();
	}
};

// Connects a display-role SDK to the simulated central server through a broker started for each
// test. It stops short of logging in, so that tests can check the refusals before a login; those
// that need data call login() first.
class KvoSdkTest : public ::testing::Test {
protected:
	void SetUp() override {
		// A fatal failure here ends SetUp and skips the test body, but TearDown still runs.
		ASSERT_TRUE(central.start()) << central.nats.error();
		KvoSDKConfigure configure;
		configure.directory = folder.file("sdk");
		sdk.reset(new kvoSDK(configure, Zelmora::MQ::KvoProtoZLMQRoleType_Display, "screen-A"));
		connection = sdk->getMQClient()->createConnectionClient(Zelmora::MQ::ConnectionType_Message);
		connection->startByServerIp(central.nats.address(), central.nats.port(), false);
		system = sdk->openSystemByMQClient(connection, 0x1C37FF);
		ASSERT_TRUE(system);
		// The synchronous queries take no time-out argument, so their limit is set on the system.
		// login() and submitTourPlan() pass their own.
		system->setRequestTimeoutMs(2000);
		// startByServerIp() does not mean that the connection is up yet. Without this wait the
		// first request of a test could run before there is a connection to send it on.
		ASSERT_TRUE(SdkTest::CentralServer::waitConnected(connection));
	}
	void TearDown() override {
		// Both pointers may still be null when SetUp stopped early. The system is closed while its
		// connection is still running.
		if (system) system->close();
		if (connection) connection->stop();
	}

	// Turns the asynchronous login into a blocking call and returns only the code of the answer.
	// The callback refers to locals of this function, so the 5000 ms wait has to stay longer than
	// the 3000 ms given to the call.
	ErrorInfo login(const std::string& password) {
		Answers answers;
		KvoUserdata tag;
		system->login(SdkTest::testUser, password, "", 1,
					  [&](const ErrorInfo& result, const ZLProtoLoginResponse&, KvoUserdata* userdata) {
						  answers.add(result, userdata);
					  },
					  &tag, 3000);
		if (!ZlTest::waitUntil([&] { return answers.count() == 1; }, 5000)) return ErrorInfo(-1, "no answer");
		EXPECT_EQ(answers.userdata[0], &tag);
		return ErrorInfo(answers.codes[0]);
	}

	// Members are destroyed in reverse order: the system, connection and SDK go first, then the
	// central server, and the folder that holds the SDK's directory goes last.
	ZlTest::TempDir folder{"kvosdk"};
	SdkTest::CentralServer central;
	std::unique_ptr<kvoSDK> sdk;
	std::shared_ptr<Zelmora::MQ::ZLMQConnectionClient> connection;
	std::shared_ptr<kvoSystem> system;
};

// One query against the scenario. The run function checks the records it receives and returns the
// call's result, which the test compares with expectedCode.
struct QueryCase {
	std::string name;
	std::function<ErrorInfo(kvoSystem&)> run;
	int expectedCode;
};

// GoogleTest finds this by argument type and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class KvoSdkQueryTest : public KvoSdkTest, public ::testing::WithParamInterface<QueryCase> {};

}  // namespace

TEST_P(KvoSdkQueryTest, AnswersFromTheScenario) {
	// An ErrorInfo counts as true when it holds an error, so ASSERT_FALSE demands success here and
	// in the other tests.
	ASSERT_FALSE(login(SdkTest::testPassword));
	EXPECT_EQ(GetParam().run(*system).errorCode(), GetParam().expectedCode);
}

INSTANTIATE_TEST_SUITE_P(
	Cases, KvoSdkQueryTest,
	::testing::Values(
		QueryCase{"VirtualScreenWithItsWall",
				  [](kvoSystem& s) {
					  // Checks inside these functions must be EXPECT_*: a fatal ASSERT_* returns
					  // without a value and does not compile in a function that returns ErrorInfo.
					  Zelmora::Protocol::ZLProtoVirtualScreenInfo screen;
					  Zelmora::Protocol::ZLProtoMuralonDetailInfo wall;
					  ErrorInfo result = s.getVirtualScreen("screen-A", screen, wall);
					  EXPECT_EQ(screen.screen.config.name, "Left");
					  // The value comes from the wall's statuses list, where the item with text1
					  // "screen-A" holds 1, while the name comes from the screens list.
					  EXPECT_EQ(screen.status.value, 1);
					  EXPECT_EQ(wall.wallId, "wall-1");
					  EXPECT_EQ(wall.value1, 3);
					  return result;
				  },
				  0},
		QueryCase{"WallDetail",
				  [](kvoSystem& s) {
					  Zelmora::Protocol::ZLProtoMuralonDetail detail;
					  ErrorInfo result = s.getMuralonDetail("wall-1", detail);
					  // The scenario has two records for this wall: "Lobby" is text1 of the info
					  // inside the detail, while the outer info has text2 "Lobby wall" and the
					  // value1 of 3 checked in the case before.
					  EXPECT_EQ(detail.info.text1, "Lobby");
					  EXPECT_EQ(detail.info.screens.screens.size(), 2u);
					  // at() throws on an empty list, which GoogleTest reports as a failed test;
					  // operator[] would read outside the list.
					  EXPECT_EQ(detail.info.matrices.items.at(0).layouts.at(0).screenId, "screen-A");
					  return result;
				  },
				  0},
		QueryCase{"View",
				  [](kvoSystem& s) {
					  Zelmora::Protocol::ZLProtoViewInfo view;
					  ErrorInfo result = s.getViewInfo("view-1", view);
					  EXPECT_EQ(view.text1, "View one");
					  EXPECT_EQ(view.value1, 4);
					  return result;
				  },
				  0},
		QueryCase{"TourPlan",
				  [](kvoSystem& s) {
					  Zelmora::Protocol::ZLProtoTourPlanInfo plan;
					  ErrorInfo result = s.getTourPlanInfo("tour-1", plan);
					  EXPECT_EQ(plan.text2, "Morning");
					  EXPECT_EQ(plan.state, 1);
					  return result;
				  },
				  0},
		QueryCase{"UnknownScreenLeavesTheRecordsAlone",
				  [](kvoSystem& s) {
					  Zelmora::Protocol::ZLProtoVirtualScreenInfo screen;
					  // Set beforehand so that a failing call which clears or overwrites the
					  // caller's record is noticed.
					  screen.screen.config.name = "untouched";
					  Zelmora::Protocol::ZLProtoMuralonDetailInfo wall;
					  ErrorInfo result = s.getVirtualScreen("screen-Z", screen, wall);
					  EXPECT_EQ(screen.screen.config.name, "untouched");
					  return result;
				  },
				  Topics::notFound},
		QueryCase{"UnknownView",
				  [](kvoSystem& s) {
					  Zelmora::Protocol::ZLProtoViewInfo view;
					  return s.getViewInfo("view-9", view);
				  },
				  Topics::notFound}),
	[](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

TEST_F(KvoSdkTest, DataIsRefusedBeforeLoginAndAfterAWrongPassword) {
	Zelmora::Protocol::ZLProtoViewInfo view;
	EXPECT_EQ(system->getViewInfo("view-1", view).errorCode(), Topics::notLoggedIn);
	EXPECT_EQ(login("wrong").errorCode(), Topics::loginRefused);
	// Asked again because a refused login must leave the system logged out.
	EXPECT_EQ(system->getViewInfo("view-1", view).errorCode(), Topics::notLoggedIn);
	// Looks through everything the server recorded, the refused login included, for the password
	// text used above.
	for (const auto& entry : central.server->received()) {
		EXPECT_EQ(entry.summary.find("wrong"), std::string::npos) << "a password was recorded";
	}
}

TEST_F(KvoSdkTest, RequestsFailWithinTheirTimeOutWhenTheServerIsGone) {
	ASSERT_FALSE(login(SdkTest::testPassword));
	// Only the simulated server leaves; the broker and the connection stay up. The requests can
	// therefore still be sent, but nobody answers them.
	central.server->detach();
	// Shortens the 2000 ms from SetUp, which keeps the test quick and the upper limit below tight.
	system->setRequestTimeoutMs(600);
	auto started = std::chrono::steady_clock::now();
	Zelmora::Protocol::ZLProtoTourPlanInfo plan;
	plan.text1 = "kept";
	ErrorInfo result = system->getTourPlanInfo("tour-1", plan);
	Zelmora::Protocol::ZLProtoVirtualScreenInfo screen;
	Zelmora::Protocol::ZLProtoMuralonDetailInfo wall;
	ErrorInfo screenResult = system->getVirtualScreen("screen-A", screen, wall);
	// Measures both calls together, so the limit below is 2 * 1600 = 3200 ms. The steady clock is
	// not affected by changes of the system time.
	auto spentMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
	EXPECT_TRUE(result.error());
	EXPECT_TRUE(screenResult.error());
	EXPECT_EQ(plan.text1, "kept");
	// Two calls, each bounded by its time-out and the short grace for a lost answer.
	EXPECT_LT(spentMs, 2 * (600 + 1000));
}

TEST_F(KvoSdkTest, AsynchronousAnswersComeOnceOnAnSdkThreadWithTheUserData) {
	ASSERT_FALSE(login(SdkTest::testPassword));
	Answers answers;
	KvoUserdata tag;
	Zelmora::Protocol::ZLProtoTourPlanInfo plan;
	plan.text1 = "tour-1";
	plan.state = 1;
	std::string answeredName;
	system->submitTourPlan(
		plan,
		[&](const ErrorInfo& result, const Zelmora::Protocol::ZLProtoTourPlanInfo& copy, KvoUserdata* userdata) {
			// Written before add(), whose mutex count() also takes. Once the test thread sees the
			// count of 1, it can read the name without a lock of its own.
			answeredName = copy.text1;
			answers.add(result, userdata);
		},
		&tag, 3000);
	ASSERT_TRUE(ZlTest::waitUntil([&] { return answers.count() == 1; }, 5000));
	EXPECT_EQ(answers.codes[0], 0);
	EXPECT_EQ(answers.userdata[0], &tag);
	EXPECT_NE(answers.threads[0], std::this_thread::get_id());
	EXPECT_EQ(answeredName, "tour-1");
	// The callback alone would not prove that the plan arrived, so the server's own record is
	// checked too.
	ASSERT_EQ(central.server->submittedTourPlans().size(), 1u);

	// A closed system still answers once, not on the caller's thread.
	system->close();
	system->submitTourPlan(plan, [&](const ErrorInfo& result, const Zelmora::Protocol::ZLProtoTourPlanInfo&,
									 KvoUserdata* userdata) { answers.add(result, userdata); },
						   nullptr, 3000);
	// The same Answers object is used again, so the second answer brings the count to 2 and sits
	// at index 1.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return answers.count() == 2; }, 5000));
	EXPECT_NE(answers.codes[1], 0);
	EXPECT_NE(answers.threads[1], std::this_thread::get_id());
}

TEST_F(KvoSdkTest, TheSystemIsReachedByCastsAndHandsOutItsDispatcher) {
	// Held through one interface only, so the casts below have to find the others at run time, as
	// a caller without the concrete type would.
	std::shared_ptr<ISystemObject> held = system;
	ASSERT_TRUE(std::dynamic_pointer_cast<ISystemMuralonManager>(held));
	ASSERT_TRUE(std::dynamic_pointer_cast<ISystemResource>(held));
	std::shared_ptr<ISystemManager> manager = std::dynamic_pointer_cast<ISystemManager>(held);
	ASSERT_TRUE(manager);
	std::shared_ptr<Zelmora::MQ::ZLDispatcher> dispatcher;
	EXPECT_FALSE(manager->getDispatcher(dispatcher));
	// The dispatcher is the connection object itself seen through a base class. The cast converts
	// the pointer to that base first, because a base part may lie at a different address than the
	// whole object.
	EXPECT_EQ(dispatcher.get(), static_cast<Zelmora::MQ::ZLDispatcher*>(connection.get()));
	system->close();
	EXPECT_TRUE(manager->getDispatcher(dispatcher).error());
	// The variable still held the connection from the successful call, so this proves that the
	// failing call empties it.
	EXPECT_FALSE(dispatcher);
}

TEST_F(KvoSdkTest, ChangeAnnouncementsReachTheCallback) {
	ASSERT_FALSE(login(SdkTest::testPassword));
	// Atomic because the callback may run on another thread than the one polling.
	std::atomic<int> runs{0};
	KvoUserdata tag;
	std::atomic<KvoUserdata*> seen{nullptr};
	system->setMuralonChangedCallback(
		[&](KvoUserdata* userdata) {
			// Stored before the counter goes up, so a test thread that sees runs == 1 also sees
			// the pointer.
			seen = userdata;
			++runs;
		},
		&tag);
	EXPECT_EQ(central.server->announceMuralonChanged(), 1);
	ASSERT_TRUE(ZlTest::waitUntil([&] { return runs == 1; }, 5000));
	EXPECT_EQ(seen.load(), &tag);
}

struct VersionCase {
	std::string name;
	std::string version;
	bool serverThere;
	int expected;  // 1: any failure other than 0 and -426
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class KvoSdkVersionTest : public KvoSdkTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(KvoSdkVersionTest, AnswersExactlyOnce) {
	const VersionCase& c = GetParam();
	// Read before the broker may be stopped. The NoAnswer case then asks an address that had a
	// broker a moment ago and now has no listener.
	int port = central.nats.port();
	if (!c.serverThere) {
		ASSERT_TRUE(central.nats.stop());
	}
	Answers answers;
	KvoUserdata tag;
	Public::Plinth::Version version(1, 0, 0, 0);
	sscanf(c.version.c_str(), "%d.%d.%d.%d", &version.Major, &version.Minor, &version.OEM, &version.Build);
	const uint32_t timeoutMs = 1500;
	ErrorInfo immediate = sdk->checkVersionCompatibleByServer(
		"127.0.0.1", static_cast<uint32_t>(port), version,
		[&](const ErrorInfo& result, KvoUserdata* userdata) { answers.add(result, userdata); }, &tag, timeoutMs);
	// Must succeed even with the broker stopped, since that failure is expected through the
	// callback.
	EXPECT_FALSE(immediate);
	// Waits for at least one answer rather than exactly one. Two answers between two polls would
	// slip past a test for equality and look like no answer; this way the count check below
	// reports them.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return answers.count() >= 1; }, timeoutMs + 3000));
	// Watch a while longer for a second answer, which must not come.
	ZlTest::waitUntil([&] { return answers.count() >= 2; }, 300);
	ASSERT_EQ(answers.count(), 1u);
	EXPECT_EQ(answers.userdata[0], &tag);
	if (c.expected == 1) {
		EXPECT_NE(answers.codes[0], 0);
		EXPECT_NE(answers.codes[0], kvoSDK::versionIncompatible);
	} else {
		EXPECT_EQ(answers.codes[0], c.expected);
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, KvoSdkVersionTest,
						 ::testing::Values(VersionCase{"Compatible", "1.5.0.0", true, 0},
										   VersionCase{"Incompatible", "2.0.0.0", true, kvoSDK::versionIncompatible},
										   VersionCase{"NoAnswer", "1.5.0.0", false, 1}),
						 [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.name; });

TEST_F(KvoSdkTest, ServerListCompletesTheSystemsFileWithTheServersAnswer) {
	std::string file = folder.file("systems.json");
	// The temporary stream is destroyed at the end of the statement, which flushes and closes the
	// file before the SDK is asked for the list.
	std::ofstream(file) << "[{\"id\": \"sys-1\", \"name\": \"One\", \"address\": \"127.0.0.1\", \"port\": "
						<< central.nats.port() << "}]";
	setenv("ZL_SYSTEMS_FILE", file.c_str(), 1);
	EXPECT_TRUE(sdk->getSystemServerList("sys-unknown").empty());
	// The key is built from the address and port in the systems file, not from the addresses the
	// server reports about itself.
	std::string key = "127.0.0.1:" + std::to_string(central.nats.port());
	ZLServerInfo server;
	// The list is asked for repeatedly because an entry can appear before the server's details are
	// in. The file gives no version, so a version that is not empty shows that the server has
	// answered.
	bool answered = ZlTest::waitUntil(
		[&] {
			std::map<std::string, ZLServerInfo> list = sdk->getSystemServerList("sys-1");
			if (list.size() != 1 || list.count(key) == 0) return false;
			server = list[key];
			return !server.node.detail.version.empty();
		},
		10000, 50);
	// Comes before the assertion, which returns on failure and would leave the variable set for
	// later tests in this process.
	unsetenv("ZL_SYSTEMS_FILE");
	ASSERT_TRUE(answered);
	EXPECT_EQ(server.node.detail.version, "1.5.0.0");
	EXPECT_EQ(server.node.detail.addresses, (std::vector<std::string>{"192.0.2.7", "127.0.0.1"}));
	// The scenario text says 8092, but CentralServer::start() replaces it with the broker's real
	// port.
	EXPECT_EQ(server.node.detail.port, static_cast<uint32_t>(central.nats.port()));
	EXPECT_TRUE(server.node.selection.selected);
	EXPECT_EQ(server.addresses, (std::vector<std::string>{"192.0.2.7", "127.0.0.1"}));
}

// Makes one copy by construction and one by assignment over an SDK that had its own client, then
// drops the original. Both must still give the first client, and its system must still be named
// "host" and not "other".
TEST(KvoSdkHandleTest, CopiesShareTheSdkUntilTheLastOneGoes) {
	ZlTest::TempDir folder("kvosdk");
	KvoSDKConfigure configure;
	configure.directory = folder.file("sdk");
	std::unique_ptr<kvoSDK> original(new kvoSDK(configure, Zelmora::MQ::KvoProtoZLMQRoleType_HostSDK, "host"));
	std::shared_ptr<Zelmora::MQ::ZLMQClient> client = original->getMQClient();
	ASSERT_TRUE(client);
	kvoSDK copy(*original);
	kvoSDK assigned(configure, Zelmora::MQ::KvoProtoZLMQRoleType_HostSDK, "other");
	assigned = copy;
	original.reset();
	EXPECT_EQ(copy.getMQClient(), client);
	EXPECT_EQ(assigned.getMQClient(), client);
	EXPECT_EQ(client->system()->name(), "host");
}
