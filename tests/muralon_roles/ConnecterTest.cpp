/*
 * Tests the host side of the wall: a SystemConnecter that runs display processes at the request of
 * a central server, checks the server's version, sends notices and installs clients. Most tests
 * start a CentralFixture, connect with startConnecter(), send requests over the broker and read
 * the JSON reports of the displays from RoleFolders. The tests drive the periodic checks
 * themselves through tickUntil(), except in the MuralonHost test. Displays, the tray and the job
 * owner are this same program started with other arguments, so processes are looked up by its own
 * file name.
 */
#include "Muralon/SystemConnecter.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSharedMemory>

#include "CentralFixture.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/MuralonHost.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/ServiceController.h"
#include "Muralon/UpdateHooks.h"
#include "Muralon/VirtualScreenProcess.h"
#include "PackageFixture.h"
#include "Plinth/File.h"
#include "Plinth/Host.h"
#include "Plinth/StringEx.h"
#include "Protocol/ZLPacket.h"
#include "RolesTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/Wait.h"
#include "os/FakeDisplayMonitors.h"
#include "os/NamedMapping.h"

using namespace Zelmora::Muralon;
using Public::Plinth::ErrorInfo;
using RolesTest::Json;
using RolesTest::processAlive;
using Zelmora::Protocol::ZLProtoMuralonCreateVirtualScreen;
using Zelmora::Protocol::ZLProtoMuralonHost;

namespace {

const char* const createTopic = "topic_muralonhost_createvirtualscreen";
const char* const destroyTopic = "topic_muralonhost_destroyvirtualscreen";
const char* const hostNoticeTopic = "topic_muralon_notifyhost";
const char* const versionNoticeTopic = "topic_muralon_notifyversion";

// Serves for create and destroy alike; recover and matrixId apply to all screens of the request.
// The name is derived from the id, so a display that got the record of another screen would show
// it.
ZLProtoMuralonCreateVirtualScreen screensRequest(const std::vector<std::string>& ids, bool recover = false,
												 const std::string& matrixId = std::string()) {
	ZLProtoMuralonCreateVirtualScreen request;
	request.systemInfo.address = "192.0.2.44";
	request.systemInfo.userName = "wall";
	for (const std::string& id : ids) {
		Zelmora::Protocol::ZLProtoMuralonVirtualScreen screen;
		screen.config.id = id;
		screen.config.name = "name of " + id;
		request.screens.screens.push_back(screen);
	}
	request.recover = recover;
	request.matrixId = matrixId;
	return request;
}

// The machine id is the one part that varies, to make two records equal or different. The version
// is the one CentralFixture::start() gives the server by default.
ZLProtoMuralonHost hostRecord(const std::string& machine) {
	ZLProtoMuralonHost record;
	record.basic.name = "host-under-test";
	record.basic.type = 1;
	record.basic.machine.version = "1.5.0.0";
	record.basic.machine.machineId = machine;
	return record;
}

class ConnecterTest : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_TRUE(startCentral()); }

	// Derived fixtures override this to choose the server's version and range.
	virtual bool startCentral() { return central.start(); }

	void TearDown() override {
		// The connecter ends first, together with the displays it still runs, and then the sdk it
		// was started with.
		connecter.reset();
		sdk.reset();
	}

	void startConnecter() {
		ASSERT_TRUE(folders.writeSystems({{"sys-1", central.nats.port()}}));
		Zelmora::Kvo::KvoSDKConfigure configure;
		configure.directory = folders.client() + "/sdk";
		// hostName is also the address that create() and destroy() send to, so the sdk has to
		// appear on the broker under it.
		sdk = std::make_shared<Zelmora::Kvo::kvoSDK>(configure, Zelmora::MQ::KvoProtoZLMQRoleType_HostSDK, hostName);
		connecter = std::make_shared<SystemConnecter>(nullptr, hostName, "sys-1");
		ASSERT_FALSE(connecter->start(hostRecord("machine-1"), sdk).error());
		// start() returns before the connection is up; status() stops giving an error once it is.
		ASSERT_TRUE(ZlTest::waitUntil([&]() { return !connecter->status(); }, 10000));
	}

	int create(const ZLProtoMuralonCreateVirtualScreen& request) {
		return central.requestHost(hostName, createTopic, request);
	}
	int destroy(const ZLProtoMuralonCreateVirtualScreen& request) {
		return central.requestHost(hostName, destroyTopic, request);
	}

	// A display is started with "/ui" and then the screen id, so the id is the second argument.
	// The size is tested first because other reports may have fewer. The result is null when no
	// display reports in time.
	Json displayOf(const std::string& id, int timeoutMs = 10000) {
		return folders.waitForDisplay([&](const Json& entry) { return entry["args"].size() >= 2 && entry["args"][1] == id; },
									  timeoutMs);
	}

	// Ticks until done(), as the host's timer would.
	bool tickUntil(const std::function<bool()>& done, int timeoutMs) {
		// Both checks run before done() is asked, about every 50 ms, so done() sees the effect of
		// the tick just made.
		return ZlTest::waitUntil(
			[&]() {
				connecter->checkScreens();
				connecter->checkVersion();
				return done();
			},
			timeoutMs, 50);
	}

	// Declared first and so destroyed last, after the connecter and the sdk that work in these
	// folders.
	RolesTest::RoleFolders folders;
	RolesTest::CentralFixture central;
	std::string hostName = "host-under-test";
	std::shared_ptr<Zelmora::Kvo::kvoSDK> sdk;
	std::shared_ptr<SystemConnecter> connecter;
};

TEST_F(ConnecterTest, ACreatedScreenRunsADisplayWithItsRecordAndDestroyEndsIt) {
	startConnecter();
	ASSERT_EQ(create(screensRequest({"screen-1"})), 0);
	Json display = displayOf("screen-1");
	ASSERT_FALSE(display.is_null());
	EXPECT_EQ(display["args"], Json::array({"/ui", "screen-1"}));
	EXPECT_EQ(display["screenId"], "screen-1");
	EXPECT_EQ(display["screenName"], "name of screen-1");
	EXPECT_EQ(display["address"], "192.0.2.44");
	// The segment is 8 bytes larger than the record it carries: a record of 300 bytes needs a
	// segment of 308.
	EXPECT_EQ(display["segmentSize"].get<int>(), display["lengthWord"].get<int>() + 8);
	EXPECT_EQ(display["payloadBytes"], display["lengthWord"]);
	EXPECT_EQ(display["reservedWord"], 0);
	int pid = display["pid"];
	EXPECT_TRUE(processAlive(pid));

	ASSERT_EQ(destroy(screensRequest({"screen-1"})), 0);
	// The answer to destroy does not promise that the process has already ended, so its end is
	// awaited.
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(pid); }, 5000));
	EXPECT_FALSE(Zelmora::Os::namedMappingExists(screenSegmentName("screen-1")));
	EXPECT_TRUE(connecter->screens().empty());
}

TEST_F(ConnecterTest, RecoverWinsOverAMatrixIdAndOddIdsArriveWhole) {
	startConnecter();
	// The quotes, blanks and closing backslash must reach the display as one argument, without
	// being split or unquoted on the way.
	ASSERT_EQ(create(screensRequest({"wall \"7\" left\\"}, true, "matrix-9")), 0);
	Json display = displayOf("wall \"7\" left\\");
	ASSERT_FALSE(display.is_null());
	EXPECT_EQ(display["args"], Json::array({"/ui", "wall \"7\" left\\", "recover"}));
	EXPECT_EQ(display["screenId"], "wall \"7\" left\\");

	ASSERT_EQ(create(screensRequest({"screen-m"}, false, "matrix-9")), 0);
	display = displayOf("screen-m");
	EXPECT_EQ(display["args"], Json::array({"/ui", "screen-m", "martrixid", "matrix-9"}));
}

TEST_F(ConnecterTest, ARunningScreenIsLeftAsItIs) {
	startConnecter();
	ASSERT_EQ(create(screensRequest({"screen-1"})), 0);
	Json first = displayOf("screen-1");
	ASSERT_FALSE(first.is_null());
	// Asks with recover this time, so a restarted display would differ in its process id and its
	// arguments.
	ASSERT_EQ(create(screensRequest({"screen-1"}, true)), 0);
	EXPECT_EQ(connecter->screens().at("screen-1")->processId(), first["pid"].get<uint32_t>());
	EXPECT_EQ(folders.processesWithArguments(Public::Plinth::File::getExcutableFileName(), {"/ui", "screen-1"}).size(), 1u);
	EXPECT_TRUE(processAlive(first["pid"]));
}

TEST_F(ConnecterTest, AFailedLaunchAnswersItsErrorAndKeepsTheScreensBeforeIt) {
	startConnecter();
	// A segment of that name exists already: the second screen cannot be set up.
	QSharedMemory taken;
	// The segment is held until the test ends, so it still exists when screen-b is launched.
	ASSERT_FALSE(
		Zelmora::Os::createNamedMapping(taken, screenSegmentName("screen-b"), 16, Zelmora::Os::MappingAccess::Creator).error());

	// Screens are launched in the order of the request up to the first failure: screen-a stays,
	// screen-b gives the -1 and screen-c is not tried.
	EXPECT_EQ(create(screensRequest({"screen-a", "screen-b", "screen-c"})), -1);
	std::map<std::string, std::shared_ptr<VirtualScreenProcess>> screens = connecter->screens();
	ASSERT_EQ(screens.size(), 1u);
	EXPECT_EQ(screens.count("screen-a"), 1u);
	EXPECT_FALSE(displayOf("screen-a").is_null());
	std::string self = Public::Plinth::File::getExcutableFileName();
	EXPECT_TRUE(folders.processesWithArguments(self, {"/ui", "screen-b"}).empty());
	EXPECT_TRUE(folders.processesWithArguments(self, {"/ui", "screen-c"}).empty());
}

TEST_F(ConnecterTest, UnknownIdsAndUnreadableBodiesChangeNothing) {
	startConnecter();
	ASSERT_EQ(create(screensRequest({"screen-1"})), 0);
	Json display = displayOf("screen-1");
	ASSERT_FALSE(display.is_null());

	// Destroying a screen that does not run is no error.
	EXPECT_EQ(destroy(screensRequest({"screen-x"})), 0);
	// Both a text that is no record and a record of another type are answered with -301.
	EXPECT_EQ(central.requestHostRaw(hostName, createTopic, "not a record"), -301);
	EXPECT_EQ(central.requestHostRaw(hostName, destroyTopic, "{\"type\": \"ZLProtoRect\"}"), -301);
	EXPECT_EQ(connecter->screens().size(), 1u);
	EXPECT_TRUE(processAlive(display["pid"]));
}

TEST_F(ConnecterTest, AVanishedDisplayIsStartedAgainWithRecover) {
	startConnecter();
	ASSERT_EQ(create(screensRequest({"screen-1"}, false, "matrix-2")), 0);
	Json first = displayOf("screen-1");
	ASSERT_FALSE(first.is_null());
	// SIGKILL leaves the display no chance to say goodbye, so the connecter has to find out in its
	// own checks.
	ASSERT_EQ(::kill(first["pid"].get<int>(), SIGKILL), 0);

	Json second;
	EXPECT_TRUE(tickUntil(
		[&]() {
			for (const Json& entry : folders.displayReports()) {
				// The report of the killed display is still there, so the new one is told by its
				// process id.
				if (entry["pid"] != first["pid"] && entry["args"][1] == "screen-1") second = entry;
			}
			return !second.is_null();
		},
		10000));
	// The matrix id of the first request is dropped: the display gets its layout back through
	// recover.
	EXPECT_EQ(second["args"], Json::array({"/ui", "screen-1", "recover"}));
	// The record is the same as for the first start.
	EXPECT_EQ(second["lengthWord"], first["lengthWord"]);
}

TEST_F(ConnecterTest, StoppedConnecterLeavesDisplaysRunningUntilItGoes) {
	// A connecter that was never started reports an error as its status.
	EXPECT_TRUE(std::make_shared<SystemConnecter>(nullptr, hostName, "sys-1")->status().error());
	startConnecter();
	// A second start is no new connection.
	EXPECT_FALSE(connecter->start(hostRecord("machine-1"), sdk).error());
	ASSERT_EQ(create(screensRequest({"screen-1", "screen-2"})), 0);
	Json one = displayOf("screen-1");
	Json two = displayOf("screen-2");
	ASSERT_FALSE(one.is_null());
	ASSERT_FALSE(two.is_null());

	// Only the connection ends here; the displays belong to the object, not to the connection.
	EXPECT_FALSE(connecter->stop().error());
	EXPECT_EQ(connecter->status().errorCode(), -1);
	EXPECT_TRUE(processAlive(one["pid"]));
	EXPECT_TRUE(processAlive(two["pid"]));

	// Drops the last reference, and with it the displays end.
	connecter.reset();
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(one["pid"]) && !processAlive(two["pid"]); }, 5000));
}

TEST_F(ConnecterTest, ACompatibleServerGetsOneHostNoticePerChangedRecord) {
	startConnecter();
	ASSERT_TRUE(tickUntil([&]() { return central.notices(hostNoticeTopic).size() == 1; }, 20000));
	ASSERT_TRUE(connecter->compatibleResult() != nullptr);
	EXPECT_TRUE(*connecter->compatibleResult());
	EXPECT_EQ(connecter->serverVersion().toString(), "1.5.0.0");
	ZLProtoMuralonHost sent;
	// The body is parsed back and compared as a whole, so a field lost on the way would show.
	ASSERT_TRUE(Zelmora::Protocol::ZLPacket::parseFromString(central.notices(hostNoticeTopic)[0].body, &sent, true));
	EXPECT_FALSE(sent != hostRecord("machine-1"));
	EXPECT_EQ(central.notices(hostNoticeTopic)[0].from, hostName);

	// The same record again: nothing new to tell.
	connecter->setHostInfo(hostRecord("machine-1"), false);
	for (int i = 0; i < 3; ++i) connecter->checkScreens();
	EXPECT_EQ(central.notices(hostNoticeTopic).size(), 1u);

	// A different machine id makes this a changed record, and a single tick is then enough to send
	// it.
	connecter->setHostInfo(hostRecord("machine-2"), false);
	connecter->checkScreens();
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return central.notices(hostNoticeTopic).size() == 2; }, 5000));
	ASSERT_TRUE(Zelmora::Protocol::ZLPacket::parseFromString(central.notices(hostNoticeTopic)[1].body, &sent, true));
	EXPECT_EQ(sent.basic.machine.machineId, "machine-2");
	EXPECT_TRUE(central.notices(versionNoticeTopic).empty());
}

TEST_F(ConnecterTest, AfterACheckTheSameServerIsCheckedAgainOnlyAfterADisconnect) {
	startConnecter();
	ASSERT_TRUE(tickUntil([&]() { return connecter->compatibleResult() != nullptr; }, 20000));
	// The server has been checked already, so another check is refused with -1.
	EXPECT_EQ(connecter->checkServerVersion(SystemConnecter::DoneCallback()).errorCode(), -1);
	// Calls the handler directly, as a lost connection would, while the broker keeps running. That
	// is enough to allow a new check.
	connecter->onStatusChanged(Public::Network::NetStatus_Disconnected, nullptr);
	EXPECT_FALSE(connecter->checkServerVersion(SystemConnecter::DoneCallback()).error());
}

struct NoticeReplyCase {
	std::string name;
	int reply;
	// Whether the host must send the same record again after this reply.
	bool sentAgain;
};

void PrintTo(const NoticeReplyCase& replyCase, std::ostream* out) { *out << replyCase.name; }

class NoticeReplyTest : public ConnecterTest, public ::testing::WithParamInterface<NoticeReplyCase> {};

TEST_P(NoticeReplyTest, OnlyARealFailureSendsTheNoticeAgain) {
	// Set before the connecter starts, so that even the first notice gets this code.
	central.noticeReply = GetParam().reply;
	startConnecter();
	// A refused notice may go out again before the first look.
	ASSERT_TRUE(tickUntil([&]() { return !central.notices(hostNoticeTopic).empty(); }, 20000));
	if (GetParam().sentAgain) {
		// At least two, not exactly two, because a refused notice may go out again on each tick.
		EXPECT_TRUE(tickUntil([&]() { return central.notices(hostNoticeTopic).size() >= 2; }, 5000));
	} else {
		// The answer is taken as delivery: the mark stays set through the following ticks.
		EXPECT_FALSE(ZlTest::waitUntil([&]() { return !connecter->notified(); }, 500));
		for (int i = 0; i < 3; ++i) connecter->checkScreens();
		EXPECT_EQ(central.notices(hostNoticeTopic).size(), 1u);
	}
}

// The code -203 counts as delivered just like 0, while -500 does not.
INSTANTIATE_TEST_SUITE_P(Replies, NoticeReplyTest,
						 ::testing::Values(NoticeReplyCase{"success", 0, false}, NoticeReplyCase{"already_known", -203, false},
										   NoticeReplyCase{"refused", -500, true}),
						 [](const ::testing::TestParamInfo<NoticeReplyCase>& info) { return info.param.name; });

class IncompatibleServerTest : public ConnecterTest {
protected:
	bool startCentral() override { return central.start("1.6.0.0", "1.6.0.0", "1.9.9.9"); }
};

TEST_F(IncompatibleServerTest, GetsAVersionNoticeInsteadOfTheHost) {
	startConnecter();
	ASSERT_TRUE(tickUntil([&]() { return central.notices(versionNoticeTopic).size() == 1; }, 20000));
	ASSERT_TRUE(connecter->compatibleResult() != nullptr);
	EXPECT_FALSE(*connecter->compatibleResult());
	Zelmora::Protocol::ZLProtoMuralonVersionNotify notice;
	ASSERT_TRUE(Zelmora::Protocol::ZLPacket::parseFromString(central.notices(versionNoticeTopic)[0].body, &notice, true));
	EXPECT_EQ(notice.hostName, hostName);
	EXPECT_FALSE(notice.compatible);
	// The notice carries the host's own version, not the server's 1.6.0.0.
	EXPECT_EQ(notice.version, "1.5.0.0");
	EXPECT_TRUE(central.notices(hostNoticeTopic).empty());
}

struct AddressCase {
	std::string name;
	// Becomes the address list of the server's node; second becomes the list of the server record
	// itself.
	std::vector<std::string> first;
	std::vector<std::string> second;
	std::string expected;
};

void PrintTo(const AddressCase& addressCase, std::ostream* out) { *out << addressCase.name; }

class PickServerAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PickServerAddressTest, PrefersAnAddressBothListsKnow) {
	ZLServerInfo server;
	server.node.detail.addresses = GetParam().first;
	server.addresses = GetParam().second;
	EXPECT_EQ(SystemConnecter::pickServerAddress(server), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
	Lists, PickServerAddressTest,
	::testing::Values(
		AddressCase{"loopback_first_then_shared", {"127.0.0.1", "10.0.0.2", "10.0.0.3"}, {"10.0.0.3", "10.0.0.2"}, "10.0.0.2"},
		AddressCase{"only_loopback", {"127.0.0.1"}, {"127.0.0.1"}, "127.0.0.1"},
		AddressCase{"both_empty", {}, {}, "127.0.0.1"},
		AddressCase{"second_only_smallest", {"127.0.0.1"}, {"10.9.0.1", "10.10.0.1", "127.0.0.1"}, "10.10.0.1"},
		AddressCase{"first_only", {"127.0.0.1", "192.0.2.1"}, {}, "192.0.2.1"}),
	[](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// The first two arguments are the same in all cases, which displayOf() relies on when it looks for
// the id.
TEST(DisplayArgumentsTest, RecoverWinsAndAnEmptyMatrixIdAddsNothing) {
	EXPECT_EQ(displayArguments("s", true, "m"), (std::vector<std::string>{"/ui", "s", "recover"}));
	EXPECT_EQ(displayArguments("s", false, "m"), (std::vector<std::string>{"/ui", "s", "martrixid", "m"}));
	EXPECT_EQ(displayArguments("s", false, ""), (std::vector<std::string>{"/ui", "s"}));
	EXPECT_EQ(displayArguments("s", true, ""), (std::vector<std::string>{"/ui", "s", "recover"}));
}

// Needs no central server, because the display is started by another process and not on request.
class DisplayJobTest : public ::testing::Test {
protected:
	RolesTest::RoleFolders folders;
};

TEST_F(DisplayJobTest, DisplaysEndWithTheProcessThatStartedThem) {
	ZlTest::ChildProcess owner;
	// The first call gives the folder of the program, so the file name is appended to get a path
	// that can be started.
	std::string self = Public::Plinth::File::getExcutableFileFullPath() + "/" + Public::Plinth::File::getExcutableFileName();
	ASSERT_TRUE(owner.start(self, {"--job-owner", "screen-j"}));
	Json display = folders.waitForDisplay([](const Json& entry) { return entry["args"][1] == "screen-j"; }, 10000);
	ASSERT_FALSE(display.is_null());
	int pid = display["pid"];
	EXPECT_TRUE(processAlive(pid));
	// SIGKILL runs no destructors in the owner, so the display cannot depend on being ended by the
	// owner's own cleanup.
	owner.stop(SIGKILL);
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return !processAlive(pid); }, 5000));
}

}  // namespace

namespace {

TEST(UpdaterHookTest, TheRestartHookNamesTheBareProgramAndTheServiceSwitch) {
	// Starts with some text to show that the hook replaces it and does not append to it.
	std::string program = "unchanged";
	std::string arguments;
	EXPECT_TRUE(SystemConnecter::onUpdaterRestart("/some/folder", program, arguments));
	EXPECT_EQ(program, Public::Plinth::File::getExcutableFileName());
	// The folder passed in must not end up in front of the name.
	EXPECT_EQ(program.find('/'), std::string::npos);
	EXPECT_EQ(arguments, "/runservice");
}

struct MessageCase {
	std::string name;
	int code;
	std::string text;
};

void PrintTo(const MessageCase& messageCase, std::ostream* out) { *out << messageCase.name; }

class InstallationMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(InstallationMessageTest, NamesTheSwitchResult) {
	EXPECT_EQ(installationMessage(GetParam().code).toStdString(), GetParam().text);
}

// Codes without a message of their own, here -416 and -1, give an empty text and not a general
// one.
INSTANTIATE_TEST_SUITE_P(
	Codes, InstallationMessageTest,
	::testing::Values(MessageCase{"format", -302, "Installation package format error"},
					  MessageCase{"not_setup_package", -308, "The file is not [ Zelmora Kvo ] Setup Package"},
					  MessageCase{"exists", -415, "The version already exists"},
					  MessageCase{"damaged", -606, "The installation package is damaged"},
					  MessageCase{"mismatch", -428, "Version mismatch"}, MessageCase{"no_package", -416, ""},
					  MessageCase{"other", -1, ""}),
	[](const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; });

class UpdaterStopHookTest : public ::testing::Test {
protected:
	RolesTest::RoleFolders folders;
	std::string self = Public::Plinth::File::getExcutableFileFullPath() + "/" + Public::Plinth::File::getExcutableFileName();
};

TEST_F(UpdaterStopHookTest, EndsTheTrayAndGoesOnWhenTheServiceCannotBeStopped) {
	ZlTest::ChildProcess tray;
	ASSERT_TRUE(tray.start(self, {"--stubborn-tray"}));
	// The tray must be running before the hook is called, or there would be nothing for it to end.
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !folders.reportedPids("tray").empty(); }, 10000));
	// Registered nowhere: the stop of the service fails and does not matter.
	std::shared_ptr<ServiceController> controller = std::make_shared<ServiceController>(
		clientServiceName(), Public::Plinth::StringEx::string2wstring(self));
	controller->open();
	std::shared_ptr<SystemConnecter> connecter = std::make_shared<SystemConnecter>(controller, "host", "sys-1");
	// True although the service could not be stopped, so the update goes on.
	EXPECT_TRUE(connecter->onUpdaterStop());
	int exitCode = 0;
	EXPECT_TRUE(tray.waitExit(5000, exitCode));
	// 128 + 9 is 137: the tray was ended by the signal and did not exit by itself.
	EXPECT_EQ(exitCode, 128 + SIGKILL);
}

class InstallTest : public ConnecterTest {
protected:
	bool startCentral() override { return central.start("1.4.0.0"); }

	// Must come before install() in a test that wants a package installed, as the server's version
	// is known only after the check.
	void reachServerVersion() {
		startConnecter();
		ASSERT_TRUE(tickUntil([&]() { return connecter->compatibleResult() != nullptr; }, 20000));
		ASSERT_EQ(connecter->serverVersion().toString(), "1.4.0.0");
	}

	std::shared_ptr<std::atomic<int>> installAndCollect() {
		// The 1 means that the callback has not run, since the results looked for are negative
		// codes. The value is shared with the callback, which may come from another thread and
		// later than the caller's return.
		auto code = std::make_shared<std::atomic<int>>(1);
		connecter->install(SystemConnecter::DoneCallback([code](const ErrorInfo& result) { *code = result.errorCode(); }));
		return code;
	}
};

TEST_F(InstallTest, BeforeStartThereIsNothingToInstallWith) {
	// Never started, so the answer comes from within install() itself and can be read without
	// waiting.
	connecter = std::make_shared<SystemConnecter>(nullptr, hostName, "sys-1");
	std::shared_ptr<std::atomic<int>> code = installAndCollect();
	EXPECT_EQ(code->load(), -1);
}

TEST_F(InstallTest, AnOlderServerVersionGoesBesideTheNewestClients) {
	reachServerVersion();
	// Placed in the cache beforehand, so that install() finds a package for the server's version
	// there.
	RolesTest::writePackage(folders.client() + "/versions_cache/client-1.4", "1.4.0.0",
							Public::Plinth::Host::getSoftwareSystemType(), Public::Plinth::Host::getSoftwareSystemBits(),
							{{"Muralon", "older client", true}});
	std::shared_ptr<std::atomic<int>> code = installAndCollect();
	std::string installed = folders.client() + "/versions/1.4.0/Muralon";
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return ZlTest::readTextFile(installed) == "older client"; }, 10000));
	// Success is not reported.
	EXPECT_EQ(code->load(), 1);
}

TEST_F(InstallTest, WithoutAPackageTheAnswerIs416) {
	reachServerVersion();
	std::shared_ptr<std::atomic<int>> code = installAndCollect();
	// This failure arrives through the callback some time after install() has returned, so it is
	// awaited.
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return code->load() == -416; }, 10000));
}

}  // namespace

namespace {

class HostSystemsTest : public ConnecterTest {
protected:
	void TearDown() override {
		// The host stops before the fake monitors are taken away, so it does not see the monitors
		// change while it runs. It is null when the test ended before making it.
		if (host) host->stop();
		host.reset();
		Zelmora::Os::setDisplayMonitors(nullptr);
		ConnecterTest::TearDown();
	}

	std::vector<std::string> ids() { return host->systemIds(); }

	std::shared_ptr<MuralonHost> host;
};

TEST_F(HostSystemsTest, KeepsAConnecterPerListedSystemUntilAnUnlistedOneIsDisconnected) {
	using Zelmora::Os::FakeDisplayMonitors;
	// Set before the host is made, because the record it sends lists the monitors.
	Zelmora::Os::setDisplayMonitors(std::make_shared<FakeDisplayMonitors>(std::vector<Zelmora::Os::Monitor>{
		FakeDisplayMonitors::monitor("HDMI-1", 0, 0, 1920, 1080), FakeDisplayMonitors::monitor("HDMI-2", 1920, 0, 3840, 1080)}));
	// Both systems lie on the same broker, so stopping that one later disconnects both.
	ASSERT_TRUE(folders.writeSystems({{"sys-1", central.nats.port()}, {"sys-2", central.nats.port()}}));
	host = std::make_shared<MuralonHost>(nullptr);
	ASSERT_FALSE(host->start().error());
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return ids() == std::vector<std::string>{"sys-1", "sys-2"}; }, 10000));

	ASSERT_TRUE(ZlTest::waitUntil([&]() { return !central.notices(hostNoticeTopic).empty(); }, 20000));
	ZLProtoMuralonHost sent;
	ASSERT_TRUE(Zelmora::Protocol::ZLPacket::parseFromString(central.notices(hostNoticeTopic)[0].body, &sent, true));
	EXPECT_EQ(sent.basic.name, host->hostName());
	EXPECT_EQ(sent.basic.type, 1);
	EXPECT_EQ(sent.basic.machine.version, "1.5.0.0");
	EXPECT_EQ(sent.basic.machine.machineId, Public::Plinth::Host::getMachineID());
	EXPECT_EQ(sent.basic.machine.buildDate, "2022-01-19 22:33:05");
	EXPECT_EQ(sent.basic.machine.systemVersion, Public::Plinth::Host::getSystemVerAndBits());
	ASSERT_EQ(sent.monitors.size(), 2u);
	// The record does not use the system's name for a monitor: "HDMI-2" is sent as "HDMI [2]".
	EXPECT_EQ(sent.monitors[1].name, "HDMI [2]");
	EXPECT_EQ(sent.monitors[1].rect.left, 1920);

	// Unlisted but still connected: it stays, tick after tick.
	ASSERT_TRUE(folders.writeSystems({{"sys-2", central.nats.port()}}));
	// The wait is expected to run out: for 2.5 seconds the number of systems must stay at 2.
	EXPECT_FALSE(ZlTest::waitUntil([&]() { return ids().size() != 2; }, 2500));
	// Disconnected: the unlisted one goes, the listed one stays.
	ASSERT_TRUE(central.nats.stop());
	EXPECT_TRUE(ZlTest::waitUntil([&]() { return ids() == std::vector<std::string>{"sys-2"}; }, 10000));
}

}  // namespace
