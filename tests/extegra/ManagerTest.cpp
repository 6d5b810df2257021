// The service manager's and the door manager's topics against a real broker, with the
// fixture plug-in behind them: answer codes for every topic, answers that wait for the
// plug-in, and how pools replace the set of services.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <regex>
#include <string>

#include "ExtegraTestSupport.h"
#include "Manager_ThirdPartyDoor.h"
#include "Manager_ThirdPartyService.h"
#include "ThirdPartyManager.h"
#include "ZLMQ/ZLMQDefine.h"
#include "ZlTestSupport/NatsServer.h"

namespace ExtegraTest {
namespace {

using Zelmora::Extegra::Manager_ThirdPartyDoor;
using Zelmora::Extegra::Manager_ThirdPartyService;
using Zelmora::Extegra::ThirdPartyManager;
using Zelmora::Extegra::ThirdPartyObj_Service;
using Zelmora::MQ::Address;

const char poolTopic[] = "topic_thirdparty_poolservices";
const char updateTopic[] = "topic_thirdparty_updateservice";
const char queryTopic[] = "topic_thirdparty_queryservices";
const char deleteTopic[] = "topic_thirdparty_deleteservice";
const char doorQueryTopic[] = "topic_thirdparty_door_querydoorbyservice";
const char controlTopic[] = "topic_thirdparty_door_controldoor";

// Serves both as the fixture's delay and as the lower time bound in the cases, so the two change
// together.
const int slowMs = 800;
// Long enough that a request sent while the login runs surely arrives before its end,
// also on a loaded machine.
const int slowerMs = 3000;

// Site A answers at once and has four doors; site B takes slowMs to log in, site C
// slowerMs.
std::vector<SiteSpec> testSites() {
	// Site A has no login delay, so cases that are not about waiting use it. Its address and
	// password are the ones poolJson fills in.
	SiteSpec a{"192.0.2.1", 4100, "operator", "door-pass", 0, {}};
	// The ids, their order and the count of four are relied on by the door checks below. "gate"
	// answers a command with -31, and "slow" takes slowMs to carry one out.
	a.doors = {{"front", "Front door", false, 0, 0},
			   {"gate", "Yard gate", false, -31, 0},
			   {"slow", "Store room", false, 0, slowMs},
			   {"timed", "Garage", true, 0, 0}};
	SiteSpec b{"192.0.2.2", 4100, "operator", "slow-pass", slowMs, {}};
	SiteSpec c{"192.0.2.3", 4100, "operator", "slower-pass", slowerMs, {}};
	return {a, b, c};
}

// "type" names the kind of record, while "type_" is the number that picks the factory. Type 2 is
// the one the fixture plug-in serves; a case sends 7 to get the answer for a type without a
// factory.
std::string serviceJson(const std::string& id, const std::string& address, const std::string& password, int type = 2) {
	return nlohmann::json{{"type", "ZLProtoThirdPartyServiceInfo"}, {"id", id},     {"name", "site " + id},
						  {"type_", type},                           {"address", address}, {"port", 4100},
						  {"user", "operator"},                      {"password", password}}
		.dump();
}

std::string poolJson(const std::vector<std::string>& ids) {
	// Starts as an explicit array so that an empty id list is sent as "infos": [] and not as null.
	nlohmann::json infos = nlohmann::json::array();
	for (const std::string& id : ids)
		infos.push_back(nlohmann::json::parse(serviceJson(id, "192.0.2.1", "door-pass")));
	// The records were parsed back from text above, so they are nested here as objects and not as
	// quoted strings.
	return nlohmann::json{{"type", "ZLProtoThirdPartyServiceInfos"}, {"infos", infos}}.dump();
}

std::string textJson(const std::string& value) { return nlohmann::json{{"type", "ZLProtoString"}, {"value", value}}.dump(); }

// Each pair is a door id and a control type, kept in the order given. An empty list is valid and
// yields a request without commands.
std::string controlJson(const std::vector<std::pair<std::string, int>>& doors, const std::string& serviceId = "svc-1") {
	nlohmann::json infos = nlohmann::json::array();
	// A braced list of pairs that each start with a string becomes a JSON object, so each door
	// adds one object to the array.
	for (const auto& door : doors) infos.push_back({{"controlType", door.second}, {"serviceId", serviceId}, {"doorId", door.first}});
	return nlohmann::json{{"type", "ZLProtoThirdDoorControlInfos"}, {"infos", infos}}.dump();
}

// One Extegra-side setup: the plug-in, both managers on their own identity, and a
// central-server identity that sends the requests.
class World {
public:
	// Brings the setup up in order: load the plug-in, connect, start the managers, then wait for a
	// first answer. A failure does not throw; it stays in the flags, so callers must check ready()
	// before using the world. The address in "to" repeats the role and name of extegra, which is
	// how requests from server reach the managers.
	World(int brokerPort, const std::string& name, const std::string& sitesFile)
		: extegra(Zelmora::MQ::KvoProtoZLMQRoleType_ThirdParty, name),
		  server(Zelmora::MQ::KvoProtoZLMQRoleType_CentralServer, "sim-" + name),
		  to(Zelmora::MQ::KvoProtoZLMQRoleType_ThirdParty, name) {
		// The variable is set only while the constructor runs, so the plug-in has to be loaded
		// inside it.
		ScopedEnv sites("ZL_TARN_SITES_FILE", sitesFile);
		plugins = std::make_shared<ThirdPartyManager>();
		loaded = plugins->load("Extegra_Tarn");
		// The second connection is tried only when the first one worked.
		connected = extegra.connect(brokerPort) && server.connect(brokerPort);
		services = std::make_shared<Manager_ThirdPartyService>();
		doors = std::make_shared<Manager_ThirdPartyDoor>();
		// start() returns an error object, so the negation means success. The door manager starts
		// second because it is given the service manager to look up services.
		started = !services->start(nullptr, extegra.client, plugins) && !doors->start(nullptr, extegra.client, services);
		// The broker has the subscriptions once a query is answered.
		served = ZlTest::waitUntil([&] { return send(queryTopic, "", 500).code() == 0; }, 10000, 20);
	}
	// Tears down against the order of the start: the door manager stops first because it uses the
	// service manager, and the plug-in manager is released last because the services were made
	// through it. The endpoints are members, so they outlive this body and the client is still
	// there during both stops.
	~World() {
		doors->stop();
		services->stop();
		doors.reset();
		services.reset();
		plugins.reset();
	}
	bool ready() const { return loaded && connected && started && served; }

	// Blocks until the answer or the timeout. When none comes, the reply carries MQError_Timeout,
	// which is what a pool request is expected to end with.
	Reply send(const std::string& topic, const std::string& body, int timeoutMs = 5000) {
		return request(server, to, topic, body, timeoutMs);
	}
	// An answer without a list gives an empty array, so callers can loop over the result without a
	// check.
	nlohmann::json queryServices() { return listIn(send(queryTopic, "").body()); }
	nlohmann::json queryDoors(const std::string& serviceId) { return listIn(send(doorQueryTopic, textJson(serviceId)).body()); }
	// The listed service of that id, or an empty object.
	nlohmann::json listed(const std::string& id) {
		for (const nlohmann::json& info : queryServices())
			if (info.value("id", "") == id) return info;
		// An empty object and not null, because value() throws on null. So
		// listed("x").value("online", false) is simply false for an unknown id, and waits can poll
		// it.
		return nlohmann::json::object();
	}
	static nlohmann::json listIn(const nlohmann::json& body) {
		return body.is_object() && body.contains("infos") ? body["infos"] : nlohmann::json::array();
	}

	Endpoint extegra;
	Endpoint server;
	Address to;
	std::shared_ptr<ThirdPartyManager> plugins;
	std::shared_ptr<Manager_ThirdPartyService> services;
	std::shared_ptr<Manager_ThirdPartyDoor> doors;
	// One flag for each step of the setup; ready() needs all four.
	bool loaded = false;
	bool connected = false;
	bool started = false;
	bool served = false;
};

// The broker and the world that a table of cases shares.
struct Shared {
	// Members are destroyed in reverse order, so the world shuts down while the broker still runs
	// and the folder still exists.
	ZlTest::NatsServer broker;
	ZlTest::TempDir dir{"extegra-topics"};
	std::unique_ptr<World> world;
	std::string error;  // what went wrong in the set-up; empty when it worked
};
// Set from a suite's set-up to its tear-down and null otherwise. It is a global because the two
// topic suites share one check function.
Shared* shared = nullptr;

// Names what is looked at beyond the answer code, since a table row cannot hold the check itself.
enum Check {
	Check_None,
	Check_UpdatedRecord,
	Check_GuidId,
	Check_ListsSvc1,
	Check_EmptyDoors,
	Check_DoorsOfSvc1,
	Check_TimedDoorOpensLater,
};

struct TopicCase {
	std::string name;
	std::string topic;
	std::string body;
	int expectedCode;
	Check check;
	// Bounds of the time to the answer; -1 for none.
	int minElapsedMs;
	int maxElapsedMs;
};

std::ostream& operator<<(std::ostream& out, const TopicCase& c) { return out << c.name; }

// svc-1 is logged in to site A; door cases also wait for its doors, which come with
// the first factory tick that finds it online. What failed, or empty: no assertions
// here, since in a suite's set-up they would only mark its cases skipped, and CTest
// passes skipped cases.
std::string setUpShared(bool withDoors) {
	// Each step needs the one before it, so the first failure ends the set-up with its text.
	if (!shared->broker.start()) return "nats-server did not start: " + shared->broker.error();
	if (!writeSitesFile(shared->dir.file("sites.json"), testSites())) return "the sites file was not written";
	shared->world.reset(new World(shared->broker.port(), "extegra-topics", shared->dir.file("sites.json")));
	if (!shared->world->ready()) return "the managers did not come up";
	// An update is answered after its login, so code 0 here also means that svc-1 is online.
	Reply update = shared->world->send(updateTopic, serviceJson("svc-1", "192.0.2.1", "door-pass"));
	if (update.code() != 0) return "the update of svc-1 was answered " + std::to_string(update.code());
	// The service cases never look at doors, so they skip the waits below.
	if (!withDoors) return std::string();
	if (!ZlTest::waitUntil([] { return shared->world->queryDoors("svc-1").size() == 4; }, 20000, 20))
		return "svc-1 did not list its four doors: " + shared->world->queryDoors("svc-1").dump();
	// Their names and states come with the jobs of that tick.
	bool named = ZlTest::waitUntil(
		[] {
			// A single door with an empty name or a false status keeps the wait going, so the
			// cases start with all four doors complete.
			for (const nlohmann::json& door : shared->world->queryDoors("svc-1"))
				if (door.value("name", "").empty() || !door.value("status", false)) return false;
			return true;
		},
		20000, 20);
	if (!named) return "the doors of svc-1 got no names or states: " + shared->world->queryDoors("svc-1").dump();
	return std::string();
}

void prepareShared(bool withDoors) {
	// Assigned before setUpShared() runs, because that function and its lambdas work through the
	// global.
	shared = new Shared;
	shared->error = setUpShared(withDoors);
}

// Deleting the object takes down its world and broker, and the null lets the next suite build its
// own.
void releaseShared() {
	delete shared;
	shared = nullptr;
}

void checkTopicCase(const TopicCase& c);

// The cases share one world, so services stored by one are still there for the next. That is why
// the list check searches for svc-1 and does not compare the whole list.
class ExtegraServiceTopicTest : public ::testing::TestWithParam<TopicCase> {
protected:
	static void SetUpTestSuite() { prepareShared(false); }
	static void TearDownTestSuite() { releaseShared(); }
};

// Waits for the doors during set-up, so a case can send commands at once without waiting for a
// factory tick.
class ExtegraDoorTopicTest : public ::testing::TestWithParam<TopicCase> {
protected:
	static void SetUpTestSuite() { prepareShared(true); }
	static void TearDownTestSuite() { releaseShared(); }
};

TEST_P(ExtegraServiceTopicTest, AnswersAsTheProtocolSays) { checkTopicCase(GetParam()); }

TEST_P(ExtegraDoorTopicTest, AnswersAsTheProtocolSays) { checkTopicCase(GetParam()); }

void checkTopicCase(const TopicCase& c) {
	// ASSERT ends just this function, which is enough because each test body does nothing but call
	// it.
	ASSERT_NE(shared, nullptr);
	ASSERT_TRUE(shared->error.empty()) << shared->error;
	ASSERT_NE(shared->world, nullptr);
	Reply reply = shared->world->send(c.topic, c.body);
	// Has to stop here on null, as the next line reads the message.
	ASSERT_NE(reply.message, nullptr);
	EXPECT_EQ(reply.code(), c.expectedCode) << reply.message->errorInfo().errorMessage();
	if (c.minElapsedMs >= 0) {
		EXPECT_GE(reply.elapsedMs, c.minElapsedMs);
	}
	if (c.maxElapsedMs >= 0) {
		EXPECT_LE(reply.elapsedMs, c.maxElapsedMs);
	}
	nlohmann::json body = reply.body();
	// The checks below read fields with value(), which throws on anything but an object. The two
	// exempt checks do without that: one expects no body on failure, the other sends its own
	// query.
	if (c.check != Check_None && c.check != Check_TimedDoorOpensLater) {
		ASSERT_TRUE(body.is_object()) << body.dump();
	}
	switch (c.check) {
	case Check_None:
		// A failed request must not carry data. For code 0 the body is left unchecked here.
		if (c.expectedCode != 0) {
			EXPECT_TRUE(body.is_null());
		}
		break;
	case Check_UpdatedRecord:
		// The answer itself must already show the service online, and the list must agree with it.
		EXPECT_EQ(body.value("id", ""), "svc-slow");
		EXPECT_TRUE(body.value("online", false));
		EXPECT_TRUE(shared->world->listed("svc-slow").value("online", false));
		break;
	case Check_GuidId: {
		std::string id = body.value("id", "");
		// Matches the whole string: lower-case hex digits in groups of 8, 4, 4, 4 and 12.
		EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"))) << id;
		EXPECT_TRUE(body.value("online", false));
		// listed() returns an empty object for an unknown id, so this proves that the service was
		// stored under the id in the answer.
		EXPECT_FALSE(shared->world->listed(id).empty());
		break;
	}
	case Check_ListsSvc1: {
		// Stays null when the loop finds no match, which the assertion after it catches before
		// value() could throw.
		nlohmann::json svc1;
		for (const nlohmann::json& info : body["infos"])
			if (info.value("id", "") == "svc-1") svc1 = info;
		ASSERT_FALSE(svc1.is_null()) << body.dump();
		EXPECT_TRUE(svc1.value("online", false));
		EXPECT_EQ(svc1.value("address", ""), "192.0.2.1");
		break;
	}
	case Check_EmptyDoors:
		EXPECT_TRUE(body["infos"].empty()) << body.dump();
		break;
	case Check_DoorsOfSvc1: {
		// Asserted and not just expected, because the element at index 0 is read further down.
		ASSERT_EQ(body["infos"].size(), 4u) << body.dump();
		std::vector<std::string> ids;
		for (const nlohmann::json& door : body["infos"]) {
			ids.push_back(door.value("doorId", ""));
			EXPECT_EQ(door.value("serviceId", ""), "svc-1");
			EXPECT_TRUE(door.value("status", false));
			// The default "x" makes a missing field fail: "id" has to be present and empty.
			EXPECT_EQ(door.value("id", "x"), "");
		}
		// Compares the order as well as the ids, so "front" is sure to be the entry read at index
		// 0.
		EXPECT_EQ(ids, (std::vector<std::string>{"front", "gate", "slow", "timed"}));
		EXPECT_EQ(body["infos"][0].value("name", ""), "Front door");
		break;
	}
	case Check_TimedDoorOpensLater:
		// Several commands are answered before they have run, so the state is polled for up to
		// five seconds. The command to "timed" must take effect although the one before it named
		// an unknown door.
		EXPECT_TRUE(ZlTest::waitUntil(
			[] {
				for (const nlohmann::json& door : shared->world->queryDoors("svc-1"))
					if (door.value("doorId", "") == "timed") return door.value("open", false);
				return false;
			},
			5000, 50));
		break;
	}
}

// A body that does not parse or has the wrong type gives -301, and a type without a factory gives
// -2. The codes -21 and -20 are the plug-in's own, passed through. The slow login has a lower
// bound of 800 ms, so an answer sent before the login ended would fail the case.
INSTANTIATE_TEST_SUITE_P(
	Services, ExtegraServiceTopicTest,
	::testing::Values(
		TopicCase{"PoolBodyThatDoesNotParse", poolTopic, "not json", -301, Check_None, -1, -1},
		TopicCase{"UpdateBodyOfAnotherType", updateTopic, textJson("svc-1"), -301, Check_None, -1, -1},
		TopicCase{"UpdateForATypeWithoutFactory", updateTopic, serviceJson("svc-7", "192.0.2.1", "door-pass", 7), -2, Check_None,
				  -1, -1},
		TopicCase{"UpdateWithAWrongPasswordGetsThePluginsCode", updateTopic, serviceJson("svc-x", "192.0.2.1", "wrong"), -21,
				  Check_None, -1, -1},
		TopicCase{"UpdateForASiteThatIsNotThere", updateTopic, serviceJson("svc-y", "192.0.2.9", "door-pass"), -20, Check_None,
				  -1, -1},
		TopicCase{"UpdateIsAnsweredAfterTheLogin", updateTopic, serviceJson("svc-slow", "192.0.2.2", "slow-pass"), 0,
				  Check_UpdatedRecord, slowMs, -1},
		TopicCase{"UpdateWithoutIdGetsANewId", updateTopic, serviceJson("", "192.0.2.1", "door-pass"), 0, Check_GuidId, -1, -1},
		TopicCase{"QueryListsTheServices", queryTopic, "", 0, Check_ListsSvc1, -1, -1},
		TopicCase{"DeleteBodyThatDoesNotParse", deleteTopic, "{\"type\": \"ZLProtoString\", \"value\": 5}", -301, Check_None, -1,
				  -1},
		TopicCase{"DeleteOfAnUnknownId", deleteTopic, textJson("no-such-service"), 0, Check_None, -1, -1}),
	[](const ::testing::TestParamInfo<TopicCase>& info) { return info.param.name; });

// A lone command waits for its result: "slow" takes at least 800 ms and "gate" returns the
// plug-in's -31. With two commands the answer is 0 and must come within slowMs / 2 = 400 ms, less
// than a single command to "slow" takes. An unknown door gives -1 on its own, but 0 when another
// command in the list can run.
INSTANTIATE_TEST_SUITE_P(
	Doors, ExtegraDoorTopicTest,
	::testing::Values(
		TopicCase{"DoorQueryBodyThatDoesNotParse", doorQueryTopic, "", -301, Check_None, -1, -1},
		TopicCase{"DoorQueryOfAnUnknownService", doorQueryTopic, textJson("no-such-service"), 0, Check_EmptyDoors, -1, -1},
		TopicCase{"DoorQueryListsTheDoors", doorQueryTopic, textJson("svc-1"), 0, Check_DoorsOfSvc1, -1, -1},
		TopicCase{"ControlBodyThatDoesNotParse", controlTopic, "[1, 2]", -301, Check_None, -1, -1},
		TopicCase{"ControlWithoutCommands", controlTopic, controlJson({}), -1, Check_None, -1, -1},
		TopicCase{"ControlOfAnUnknownDoor", controlTopic, controlJson({{"cellar", 2}}), -1, Check_None, -1, -1},
		TopicCase{"ControlOfAnUnknownService", controlTopic, controlJson({{"front", 2}}, "no-such-service"), -1, Check_None, -1,
				  -1},
		TopicCase{"SingleCommandIsAnsweredAfterItRan", controlTopic, controlJson({{"slow", 2}}), 0, Check_None, slowMs, -1},
		TopicCase{"SingleCommandGetsThePluginsCode", controlTopic, controlJson({{"gate", 2}}), -31, Check_None, -1, -1},
		TopicCase{"SeveralCommandsAreAnsweredAtOnce", controlTopic, controlJson({{"slow", 3}, {"slow", 2}}), 0, Check_None, -1,
				  slowMs / 2},
		TopicCase{"SeveralCommandsWithAnUnknownDoorStillRunTheOthers", controlTopic, controlJson({{"cellar", 2}, {"timed", 2}}),
				  0, Check_TimedDoorOpensLater, -1, -1}),
	[](const ::testing::TestParamInfo<TopicCase>& info) { return info.param.name; });

// Pools, deletes and failed updates, each in a world of its own.
class ExtegraServiceSetTest : public ::testing::Test {
protected:
	// No assertion in the suite's set-up (its cases would only be skipped): each case
	// fails on its own.
	static void SetUpTestSuite() {
		broker = new ZlTest::NatsServer;
		// The string is static and a derived suite runs this set-up again, so an error left by an
		// earlier run has to be cleared.
		brokerError.clear();
		if (!broker->start()) brokerError = "nats-server did not start: " + broker->error();
	}
	static void TearDownTestSuite() {
		delete broker;
		// The derived suite starts a broker of its own, and SetUp() checks for null.
		broker = nullptr;
	}
	void SetUp() override {
		ASSERT_NE(broker, nullptr);
		ASSERT_TRUE(brokerError.empty()) << brokerError;
		// Must come before the world, which loads the plug-in in its constructor.
		ASSERT_TRUE(writeSitesFile(dir.file("sites.json"), testSites()));
		// Named after the running test, so that each world has its own address on the broker the
		// suite shares.
		world.reset(new World(broker->port(), ::testing::UnitTest::GetInstance()->current_test_info()->name(),
							  dir.file("sites.json")));
		ASSERT_TRUE(world->ready());
	}
	// Keeps the order of the answer, so the comparisons in the tests check the order too.
	std::vector<std::string> listedIds() {
		std::vector<std::string> ids;
		for (const nlohmann::json& info : world->queryServices()) ids.push_back(info.value("id", ""));
		return ids;
	}

	static ZlTest::NatsServer* broker;
	inline static std::string brokerError;
	ZlTest::TempDir dir{"extegra-services"};
	// Declared after dir, so it is destroyed first and the sites file outlives the plug-in's use
	// of it.
	std::unique_ptr<World> world;
};

ZlTest::NatsServer* ExtegraServiceSetTest::broker = nullptr;

TEST_F(ExtegraServiceSetTest, PoolIsNotAnsweredAndItsServicesLogInAtTheNextTick) {
	// The wait is meant to run out: no answer is the expected result, and the 500 ms also give the
	// pool time to be handled.
	Reply pool = world->send(poolTopic, poolJson({"a"}), 500);
	EXPECT_EQ(pool.code(), Zelmora::MQ::MQError_Timeout);
	// The service is listed straight after the pool, whether or not it has logged in; being online
	// is waited for separately.
	EXPECT_EQ(listedIds(), (std::vector<std::string>{"a"}));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return world->listed("a").value("online", false); }, 5000, 50));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return world->queryDoors("a").size() == 4; }, 5000, 50));
}

TEST_F(ExtegraServiceSetTest, PoolReplacesTheWholeSetAndKeepsWhatItAlreadyHad) {
	world->send(poolTopic, poolJson({"a", "b"}), 300);
	// Holding this pointer keeps the old object alive, so a new service for "a" could not get the
	// same address and pass the comparison by chance.
	std::shared_ptr<ThirdPartyObj_Service> a = world->services->findService("a");
	// Weak, because a strong pointer here would itself keep the service alive and the release
	// checked below could never happen.
	std::weak_ptr<ThirdPartyObj_Service> b = world->services->findService("b");
	ASSERT_NE(a, nullptr);
	ASSERT_FALSE(b.expired());

	// "a" is in both lists and must stay the same object, "b" must go, and "c" is new.
	world->send(poolTopic, poolJson({"a", "c"}), 300);
	EXPECT_EQ(listedIds(), (std::vector<std::string>{"a", "c"}));
	EXPECT_EQ(world->services->findService("a"), a);
	EXPECT_EQ(world->services->findService("b"), nullptr);
	// The service leaves the list at once, but something may still hold it for a moment, so its
	// release is waited for.
	EXPECT_TRUE(ZlTest::waitUntil([&] { return b.expired(); }, 5000));
	std::shared_ptr<ThirdPartyObj_Service> c = world->services->findService("c");
	ASSERT_NE(c, nullptr);
	ASSERT_TRUE(ZlTest::waitUntil([&] { return world->listed("c").value("online", false); }, 5000, 50));

	// The same list again changes nothing.
	world->send(poolTopic, poolJson({"a", "c"}), 300);
	EXPECT_EQ(world->services->findService("a"), a);
	EXPECT_EQ(world->services->findService("c"), c);

	// An empty pool is a valid request and removes every service.
	world->send(poolTopic, poolJson({}), 300);
	EXPECT_TRUE(listedIds().empty());
	EXPECT_EQ(world->services->findService("a"), nullptr);
}

TEST_F(ExtegraServiceSetTest, UpdateWhoseLoginFailsIsNeverListed) {
	// send() blocks until the login is over, so the update runs on a second thread and leaves this
	// one free to query.
	std::future<Reply> update = std::async(std::launch::async, [&] {
		return world->send(updateTopic, serviceJson("svc-wrong", "192.0.2.2", "wrong-pass"));
	});
	// Asked while the slow login is still running.
	std::vector<std::string> meanwhile = listedIds();
	// Waits for the second thread, which uses world by reference, before the state is checked.
	Reply answer = update.get();
	EXPECT_EQ(answer.code(), -21);
	// Site B delays a wrong password by slowMs as well, which is what leaves time for the query in
	// between.
	EXPECT_GE(answer.elapsedMs, slowMs);
	EXPECT_TRUE(meanwhile.empty());
	EXPECT_TRUE(listedIds().empty());
	EXPECT_EQ(world->services->findService("svc-wrong"), nullptr);
}

TEST_F(ExtegraServiceSetTest, FailedUpdateLeavesTheLiveServiceAsItWas) {
	world->send(poolTopic, poolJson({"a"}), 300);
	ASSERT_TRUE(ZlTest::waitUntil([&] { return world->listed("a").value("online", false); }, 5000, 50));
	// Kept to compare identity after the failed update: it must be this object that stays, not a
	// new one with the same data.
	std::shared_ptr<ThirdPartyObj_Service> live = world->services->findService("a");
	ASSERT_NE(live, nullptr);

	// The id, address and user are those of the live service; only the password differs. So the
	// new login is tried on its own, and its failure must not reach the running one.
	EXPECT_EQ(world->send(updateTopic, serviceJson("a", "192.0.2.1", "wrong-pass")).code(), -21);
	EXPECT_EQ(world->listed("a").value("password", ""), "door-pass");
	EXPECT_EQ(world->services->findService("a"), live);
	// Looks at the object directly as well, since the list alone would not show a changed record
	// inside the service.
	EXPECT_EQ(live->getInfo().password, "door-pass");

	// A login that succeeds still takes the update's record over.
	Reply accepted = world->send(updateTopic, serviceJson("a", "192.0.2.1", "door-pass"));
	EXPECT_EQ(accepted.code(), 0);
	EXPECT_TRUE(world->listed("a").value("online", false));
}

// A delete, or a pool without the id, that comes while an update of that id waits for
// its login wins: the update is answered with a failure and stores nothing.
struct SupersedeCase {
	std::string name;
	std::string topic;
	std::string body;
	// What is listed after both requests are done: nothing after the delete, and just "a" after
	// the pool.
	std::vector<std::string> expectedIds;
};

std::ostream& operator<<(std::ostream& out, const SupersedeCase& c) { return out << c.name; }

// Takes the broker and the fresh world per case from the base fixture; the second base class only
// adds GetParam().
class ExtegraSupersededUpdateTest : public ExtegraServiceSetTest, public ::testing::WithParamInterface<SupersedeCase> {};

TEST_P(ExtegraSupersededUpdateTest, LaterDeleteOrPoolWinsOverAPendingUpdate) {
	const SupersedeCase& c = GetParam();
	// Site C takes 3000 ms to log in, so the 20000 ms limit cannot run out first and hide the real
	// answer.
	std::future<Reply> update = std::async(std::launch::async, [&] {
		return world->send(updateTopic, serviceJson("r3", "192.0.2.3", "slower-pass"), 20000);
	});
	// Makes sure that the update has reached the manager and is waiting. Without this the delete
	// could arrive first, find nothing, and the update would then rightly succeed.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return world->services->pendingUpdates() == 1; }, 20000));
	// A pool is never answered; a short wait is enough for it to be handled.
	world->send(c.topic, c.body, c.topic == poolTopic ? 300 : 5000);
	Reply answer = update.get();
	// The password is correct, so this code can come only from the later request and not from a
	// failed login.
	EXPECT_EQ(answer.code(), Manager_ThirdPartyService::errorSuperseded);
	EXPECT_TRUE(answer.body().is_null());
	EXPECT_EQ(listedIds(), c.expectedIds);
	EXPECT_EQ(world->services->findService("r3"), nullptr);

	// Nothing of it is left to spoil a later update of the same id.
	EXPECT_EQ(world->send(updateTopic, serviceJson("r3", "192.0.2.2", "slow-pass")).code(), 0);
	// Code 0 alone would not show that the service was stored, so it is also looked up.
	EXPECT_NE(world->services->findService("r3"), nullptr);
}

// The two requests differ in what they leave behind: the delete names "r3" itself, while the pool
// drops it by listing only "a".
INSTANTIATE_TEST_SUITE_P(Superseders, ExtegraSupersededUpdateTest,
						 ::testing::Values(SupersedeCase{"Delete", deleteTopic, textJson("r3"), {}},
										   SupersedeCase{"PoolWithoutTheId", poolTopic, poolJson({"a"}), {"a"}}),
						 [](const ::testing::TestParamInfo<SupersedeCase>& info) { return info.param.name; });

TEST_F(ExtegraServiceSetTest, DeleteDropsTheServiceAndItsDoors) {
	ASSERT_EQ(world->send(updateTopic, serviceJson("svc-d", "192.0.2.1", "door-pass")).code(), 0);
	// The update's answer does not wait for the doors, so they have to be there before their
	// removal can be tested.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return world->queryDoors("svc-d").size() == 4; }, 5000, 50));
	EXPECT_EQ(world->send(deleteTopic, textJson("svc-d")).code(), 0);
	EXPECT_TRUE(listedIds().empty());
	EXPECT_TRUE(world->queryDoors("svc-d").empty());
	// With the service gone its door counts as unknown, and a lone command to an unknown door is
	// answered with -1.
	EXPECT_EQ(world->send(controlTopic, controlJson({{"front", 2}}, "svc-d")).code(), -1);
}

}  // namespace
}  // namespace ExtegraTest
