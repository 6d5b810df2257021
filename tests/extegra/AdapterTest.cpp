// Factory, service and door adapters over scriptable plug-in objects with a settable
// clock: logins, the re-login back-off, record changes, door refresh, door commands
// with the automatic close, and the polls' pacing.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "FakePlugin.h"
#include "ObjSingleWorker.h"
#include "ThirdPartyObj_DLL_Door.h"
#include "ThirdPartyObj_DLL_Factory.h"
#include "ThirdPartyObj_DLL_Service.h"
#include "ZlTestSupport/Wait.h"

namespace ExtegraTest {
namespace {

using Public::Network::IOWorker;
using Zelmora::Extegra::ObjSingleWorker;
using Zelmora::Extegra::ObjSingleWorkerObject;
using Zelmora::Extegra::ThirdPartyObj_DLL_Door;
using Zelmora::Extegra::ThirdPartyObj_DLL_Factory;
using Zelmora::Extegra::ThirdPartyObj_DLL_Service;
using Zelmora::Extegra::ThirdPartyObj_Door;
using Zelmora::Extegra::ThirdPartyObj_Service;
using Zelmora::Protocol::ZLProtoThirdDoorControlInfo;
using Zelmora::Protocol::ZLProtoThirdPartyServiceInfo;

ZLProtoThirdPartyServiceInfo serviceRecord(const std::string& id, const std::string& password = "first-pass") {
	ZLProtoThirdPartyServiceInfo info;
	info.id = id;
	info.name = "site " + id;
	info.type = 2;
	info.address = "192.0.2.10";
	info.port = 4100;
	info.user = "operator";
	info.password = password;
	return info;
}

// The result a completion got, awaited against a deadline.
class ResultBox {
public:
	// The state sits behind a shared pointer that the completion copies, so a completion that runs
	// on a pool thread after its box is gone still writes to valid memory.
	ResultBox() : state_(std::make_shared<State>()) {}
	ThirdPartyObj_Service::Completion completion() const {
		std::shared_ptr<State> state = state_;
		return ThirdPartyObj_Service::Completion([state](const ErrorInfo& result) {
			// The code is stored before the count goes up. A waiter that sees the count above 0
			// therefore reads the code of that completion and not the initial 1.
			state->code = static_cast<int>(result.errorCode());
			state->calls.fetch_add(1);
		});
	}
	bool wait(int timeoutMs = 5000) const {
		return ZlTest::waitUntil([&] { return state_->calls.load() > 0; }, timeoutMs);
	}
	int code() const { return state_->code.load(); }
	int calls() const { return state_->calls.load(); }

private:
	struct State {
		std::atomic<int> code{1};
		std::atomic<int> calls{0};
	};
	std::shared_ptr<State> state_;
};

class ExtegraServiceAdapterTest : public ::testing::Test {
protected:
	std::shared_ptr<ThirdPartyObj_DLL_Service> makeAdapter(bool provisional, const std::string& password = "first-pass") {
		return std::make_shared<ThirdPartyObj_DLL_Service>(pool, serviceRecord("svc", password), plugin, provisional,
														   clock.function());
	}
	// A tick at nowMs, awaited until the plug-in has seen every call it causes: the
	// poll asks isOnline once, a re-login job twice more around its login.
	void tickAt(ThirdPartyObj_DLL_Service& adapter, uint64_t nowMs, bool expectRelogin) {
		clock.set(nowMs);
		// Read before onTick, because pool threads may already count calls before onTick returns.
		// With 0 calls so far, a tick at 1000 that logs in waits for 3 and a quiet one for 1.
		int before = plugin->onlineCalls.load();
		adapter.onTick();
		int wanted = before + (expectRelogin ? 3 : 1);
		ASSERT_TRUE(ZlTest::waitUntil([&] { return plugin->onlineCalls.load() >= wanted; }, 5000)) << "tick at " << nowMs;
	}

	std::shared_ptr<IOWorker> pool = std::make_shared<IOWorker>(IOWorker::ThreadNum(4), 64);
	std::shared_ptr<FakeService> plugin = std::make_shared<FakeService>();
	FakeClock clock;
};

// The adapter starts with old-pass and the login carries new-pass, so finding new-pass both in the
// plug-in's call and in getInfo shows that the passed record is used and then kept.
TEST_F(ExtegraServiceAdapterTest, LoginHandsTheRecordToThePluginAndEndsTheProvisionalState) {
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = makeAdapter(true, "old-pass");
	ZLProtoThirdPartyServiceInfo wanted = serviceRecord("svc", "new-pass");
	ResultBox result;
	EXPECT_FALSE(adapter->login(wanted, result.completion(), 1234));
	ASSERT_TRUE(result.wait());
	EXPECT_EQ(result.code(), 0);
	ASSERT_EQ(plugin->loginCount(), 1u);
	LoginCall call = plugin->logins()[0];
	EXPECT_EQ(call.address, wanted.address);
	EXPECT_EQ(call.port, wanted.port);
	EXPECT_EQ(call.user, wanted.user);
	EXPECT_EQ(call.password, "new-pass");
	EXPECT_EQ(call.timeoutMs, 1234u);
	EXPECT_FALSE(adapter->isProvisional());
	ZLProtoThirdPartyServiceInfo stored = adapter->getInfo();
	EXPECT_EQ(stored.password, "new-pass");
	EXPECT_TRUE(stored.online);
}

TEST_F(ExtegraServiceAdapterTest, FailedLoginPassesThePluginsCodeAndStaysProvisional) {
	plugin->loginResult = -21;
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = makeAdapter(true, "old-pass");
	ResultBox result;
	adapter->login(serviceRecord("svc", "wrong-pass"), result.completion(), 3000);
	ASSERT_TRUE(result.wait());
	EXPECT_EQ(result.code(), -21);
	EXPECT_TRUE(adapter->isProvisional());
	EXPECT_EQ(adapter->getInfo().password, "old-pass");
	EXPECT_FALSE(adapter->getInfo().online);
}

TEST_F(ExtegraServiceAdapterTest, ThrowingLoginIsAnsweredWithAFailureAndLaterLoginsStillRun) {
	plugin->loginThrows = true;
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = makeAdapter(true, "old-pass");
	ResultBox thrown;
	adapter->login(serviceRecord("svc", "new-pass"), thrown.completion(), 3000);
	ASSERT_TRUE(thrown.wait());
	EXPECT_EQ(thrown.code(), -1);
	EXPECT_TRUE(adapter->isProvisional());
	EXPECT_EQ(adapter->getInfo().password, "old-pass");

	plugin->loginThrows = false;
	// A second login on the same adapter shows that the exception did not block its later jobs.
	// The first box's count is checked after it, so a repeated answer to the failed login would
	// have had time to show.
	ResultBox next;
	adapter->login(serviceRecord("svc", "new-pass"), next.completion(), 3000);
	ASSERT_TRUE(next.wait());
	EXPECT_EQ(next.code(), 0);
	EXPECT_EQ(thrown.calls(), 1);
}

TEST_F(ExtegraServiceAdapterTest, ThrowingReloginDoesNotStopTheSchedule) {
	plugin->onlineAfterLogin = false;
	plugin->loginThrows = true;
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = makeAdapter(false);
	clock.set(1000);
	adapter->onTick();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return plugin->loginCount() == 1; }, 5000));
	// The next attempt is due 10000 ms later; a pending flag left set would block it.
	ASSERT_TRUE(ZlTest::waitUntil(
		[&] {
			// Repeated ticks are needed because the count reaches 1 while the first job may still
			// be ending, and a tick that finds it pending starts nothing. The clock is set to the
			// same 11000 each time, so the repeats cannot reach a later due time.
			clock.set(11000);
			adapter->onTick();
			return plugin->loginCount() == 2;
		},
		5000));
}

TEST_F(ExtegraServiceAdapterTest, OfflineServiceLogsInAtOnceThenWithGapsGrowingFromTenSeconds) {
	plugin->onlineAfterLogin = false;
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = makeAdapter(false);
	struct Tick {
		uint64_t atMs;
		bool relogin;
	};
	// Attempts at 1000, 11000 (+10000), 21500 (+10500) and 32500 (+11000).
	const Tick ticks[] = {{1000, true},   {2000, false},  {10999, false}, {11000, true}, {12000, false},
						  {21499, false}, {21500, true},  {32499, false}, {32500, true}};
	// An exact running total: the nine ticks must end with four logins. A login wrongly started by
	// a quiet tick, even if it ran after that tick's check, would make a later count too high.
	size_t logins = 0;
	for (const Tick& tick : ticks) {
		tickAt(*adapter, tick.atMs, tick.relogin);
		if (tick.relogin) ++logins;
		ASSERT_EQ(plugin->loginCount(), logins) << "tick at " << tick.atMs;
	}
	for (const LoginCall& call : plugin->logins()) EXPECT_EQ(call.timeoutMs, ThirdPartyObj_DLL_Service::reloginTimeoutMs);
	EXPECT_FALSE(adapter->getInfo().online);
}

TEST_F(ExtegraServiceAdapterTest, UnchangedRecordKeepsTheScheduleAndANewPasswordRestartsIt) {
	plugin->onlineAfterLogin = false;
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = makeAdapter(false);
	tickAt(*adapter, 1000, true);

	// Equal to the stored record but for the online flag. The tick at 5000 lies before the next
	// attempt, due at 11000, so a second login here would mean that the update had reset the
	// schedule.
	ZLProtoThirdPartyServiceInfo same = serviceRecord("svc");
	same.online = true;  // what the server believes is not part of the record
	adapter->updateInfo(same);
	tickAt(*adapter, 5000, false);
	EXPECT_EQ(plugin->loginCount(), 1u);

	// No tick follows this call and the clock stays at 5000, so the login awaited next is started
	// by updateInfo itself.
	adapter->updateInfo(serviceRecord("svc", "second-pass"));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return plugin->loginCount() == 2; }, 5000));
	EXPECT_EQ(plugin->logins()[1].password, "second-pass");
	EXPECT_EQ(adapter->getInfo().password, "second-pass");
}

// onlineAfterLogin is false, so the login with second-pass ends with code 0 and yet leaves the
// service offline. That makes the tick at 2000 due for a login: the first was at 1000, the second
// is the explicit one, and the third must carry the new password.
TEST_F(ExtegraServiceAdapterTest, LoginWithNewCredentialsRestartsTheSchedule) {
	plugin->onlineAfterLogin = false;
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = makeAdapter(false);
	tickAt(*adapter, 1000, true);
	// The way an update reaches a live adapter: its own login, here with a new password.
	ResultBox result;
	adapter->login(serviceRecord("svc", "second-pass"), result.completion(), 3000);
	ASSERT_TRUE(result.wait());
	ASSERT_EQ(result.code(), 0);
	// Found offline again long before the old schedule's 11000: a login at once, with it.
	tickAt(*adapter, 2000, true);
	ASSERT_EQ(plugin->loginCount(), 3u);
	EXPECT_EQ(plugin->logins()[2].password, "second-pass");
}

TEST_F(ExtegraServiceAdapterTest, DoorsFollowThePluginWhileOnlineAndAreTickedAlways) {
	plugin->online = true;
	std::shared_ptr<FakeDoor> front = std::make_shared<FakeDoor>("front");
	std::shared_ptr<FakeDoor> back = std::make_shared<FakeDoor>("back");
	plugin->setDoors({{"front", front}, {"back", back}});
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = makeAdapter(false);
	adapter->onTick();
	// The list is read straight after onTick with no wait, so the refresh has to be complete by
	// the time onTick returns.
	ThirdPartyObj_Service::DoorMap doors = adapter->getDoors();
	ASSERT_EQ(doors.size(), 2u);
	EXPECT_EQ(doors["front"]->getDoor(), front);
	EXPECT_EQ(adapter->findDoor("back"), doors["back"]);
	EXPECT_EQ(adapter->findDoor("side"), nullptr);

	// A new object for an existing id replaces its adapter; a door no longer reported goes.
	std::shared_ptr<FakeDoor> newFront = std::make_shared<FakeDoor>("front");
	plugin->setDoors({{"front", newFront}});
	adapter->onTick();
	ThirdPartyObj_Service::DoorMap after = adapter->getDoors();
	ASSERT_EQ(after.size(), 1u);
	// The doors map still holds the old adapter, so a new one cannot get the same address and
	// unequal pointers do mean a new object.
	EXPECT_NE(after["front"], doors["front"]);
	EXPECT_EQ(after["front"]->getDoor(), newFront);

	// Offline: the list is not refreshed, but the doors it has are still ticked.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return newFront->statusCalls.load() == 1; }, 5000));
	plugin->online = false;
	// Without this, a re-login started by these ticks could bring the plug-in online again, and
	// the refresh would then add the side door, giving 2 doors instead of 1.
	plugin->onlineAfterLogin = false;
	plugin->setDoors({{"front", newFront}, {"side", std::make_shared<FakeDoor>("side")}});
	// Ticks until the door's next state job has run (one is queued once the last ended).
	ASSERT_TRUE(ZlTest::waitUntil(
		[&] {
			adapter->onTick();
			return newFront->statusCalls.load() >= 2;
		},
		5000));
	EXPECT_EQ(adapter->getDoors().size(), 1u);
}

TEST_F(ExtegraServiceAdapterTest, ServiceWithoutDoorsHasNone) {
	// It overrides only the online check and the login, so the list of doors comes from the base
	// class's own default, which must count as no doors.
	class PlainService : public Kvo::ThirdParty_Abstract::ThirdPartyService {
	public:
		bool isOnline() override { return true; }
		ErrorInfo login(const std::string&, int32_t, const std::string&, const std::string&, uint32_t) override {
			return ErrorInfo();
		}
	};
	std::shared_ptr<ThirdPartyObj_DLL_Service> adapter = std::make_shared<ThirdPartyObj_DLL_Service>(
		pool, serviceRecord("plain"), std::make_shared<PlainService>(), false, clock.function());
	adapter->onTick();
	EXPECT_TRUE(adapter->getDoors().empty());
	EXPECT_TRUE(adapter->getInfo().online);
}

// Door commands.

struct ControlCase {
	std::string name;
	int32_t controlType;
	int32_t keepOpenSeconds;
	bool startOpen;
	int openForResult;
	int openResult;
	int closeResult;
	std::vector<std::string> expectedCalls;
	int expectedCode;
	bool expectedOpen;
	// When the adapter closes the door by itself, in ms after the command; -1 never.
	int64_t autoCloseAfterMs;
};

// GoogleTest prints a parameter through this operator, so a failure shows the case name instead of
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ControlCase& c) { return out << c.name; }

class ExtegraDoorAdapterTest : public ::testing::TestWithParam<ControlCase> {
protected:
	void SetUp() override {
		door = std::make_shared<FakeDoor>("d1");
		adapter = std::make_shared<ThirdPartyObj_DLL_Door>(worker, door, clock.function());
	}
	// Sends one command and blocks until its completion. Without an answer the wait fails the test
	// and the code stays 1, which no case here expects.
	int control(int32_t type, int32_t seconds) {
		ZLProtoThirdDoorControlInfo command;
		command.controlType = type;
		command.keepOpenSeconds = seconds;
		ResultBox result;
		EXPECT_FALSE(adapter->control(command, result.completion()));
		EXPECT_TRUE(result.wait());
		return result.code();
	}
	// A tick at nowMs, awaited until the jobs it queued have run.
	void tickAt(uint64_t nowMs) {
		clock.set(nowMs);
		adapter->onTick();
		ASSERT_TRUE(ZlTest::waitUntil([&] { return worker->pendingCount() == 0; }, 5000));
	}
	size_t closeCalls() {
		size_t count = 0;
		for (const std::string& call : door->commands()) count += call.rfind("close", 0) == 0 ? 1 : 0;
		return count;
	}

	std::shared_ptr<IOWorker> pool = std::make_shared<IOWorker>(IOWorker::ThreadNum(4), 64);
	std::shared_ptr<ObjSingleWorker> worker = std::make_shared<ObjSingleWorker>(pool);
	FakeClock clock{50000};
	std::shared_ptr<FakeDoor> door;
	std::shared_ptr<ThirdPartyObj_DLL_Door> adapter;
};

TEST_P(ExtegraDoorAdapterTest, CarriesOutTheCommand) {
	const ControlCase& c = GetParam();
	if (c.startOpen) {
		ASSERT_EQ(control(2, 0), 0);
		door->clearCommands();
	}
	// The scripted results are set only now, after the preparing open, so a failing result meets
	// the command under test and not the preparation.
	door->openForResult = c.openForResult;
	door->openResult = c.openResult;
	door->closeResult = c.closeResult;
	const uint64_t start = clock.now();
	EXPECT_EQ(control(c.controlType, c.keepOpenSeconds), c.expectedCode);
	EXPECT_EQ(door->commands(), c.expectedCalls);
	EXPECT_EQ(adapter->isOpen(), c.expectedOpen);

	door->clearCommands();
	if (c.autoCloseAfterMs < 0) {
		tickAt(start + 3600 * 1000);
		EXPECT_EQ(closeCalls(), 0u);
		return;
	}
	// Not a millisecond early, and not at the very moment of opening.
	tickAt(c.autoCloseAfterMs > 0 ? start + c.autoCloseAfterMs - 1 : start);
	EXPECT_EQ(closeCalls(), 0u);
	// With the start at 50000, a 5000 ms case ticks at 54999 and then at 55000, where the close is
	// due. The 0 ms case ticks at 50000 and then at 50001, since the door must not close in the
	// same millisecond in which it was opened.
	tickAt(start + (c.autoCloseAfterMs > 0 ? c.autoCloseAfterMs : 1));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return closeCalls() == 1 && !adapter->isOpen(); }, 5000));
	EXPECT_EQ(door->commands(), (std::vector<std::string>{"close 3000"}));
	// The automatic close happens once.
	tickAt(start + 3600 * 1000);
	EXPECT_EQ(closeCalls(), 1u);
}

// A result of -2 from openFor makes the adapter fall back to open and time the close itself, while
// -7 goes back to the caller without an open. When openFor returns 0 the plug-in does the timing
// and the adapter's open flag stays false. Type 4 with 0 seconds still tries openFor, unlike type
// 1 with 0 seconds. Case names become part of the test names, so they must be unique and hold no
// spaces.
INSTANTIATE_TEST_SUITE_P(
	Commands, ExtegraDoorAdapterTest,
	::testing::Values(
		ControlCase{"CloseClosesTheDoor", 3, 0, true, 0, 0, 0, {"close 3000"}, 0, false, -1},
		ControlCase{"FailedCloseLeavesItOpen", 3, 0, true, 0, 0, -31, {"close 3000"}, -31, true, -1},
		ControlCase{"OpenIgnoresTheKeepOpenTime", 2, 5, false, 0, 0, 0, {"open 3000"}, 0, true, -1},
		ControlCase{"OpenForNoTimeIsAPlainOpen", 1, 0, false, 0, 0, 0, {"open 3000"}, 0, true, -1},
		ControlCase{"NegativeKeepOpenTimeIsNoTime", 1, -5, false, 0, 0, 0, {"open 3000"}, 0, true, -1},
		ControlCase{"PluginKeepsTheDoorOpenItself", 1, 5, false, 0, 0, 0, {"openFor 5 3"}, 0, false, -1},
		ControlCase{"OpenForUnsupportedOpensAndClosesAfterTheTime", 1, 5, false, -2, 0, 0, {"openFor 5 3", "open 3000"}, 0,
					true, 5000},
		ControlCase{"OpenForUnsupportedAndOpenFailing", 1, 5, false, -2, -9, 0, {"openFor 5 3", "open 3000"}, -9, false, -1},
		ControlCase{"OpenForFailing", 1, 5, false, -7, 0, 0, {"openFor 5 3"}, -7, false, -1},
		ControlCase{"OtherTypeGoesToOpenForAndClosesAtTheNextTick", 4, 0, false, -2, 0, 0, {"openFor 0 3", "open 3000"}, 0, true,
					0}),
	[](const ::testing::TestParamInfo<ControlCase>& info) { return info.param.name; });

// The first command falls back to a timed open, due to close at 55000. The plain open after it
// must drop that time, so the tick at 56000 closes nothing.
TEST_F(ExtegraDoorAdapterTest, AnyLaterCommandCancelsTheAutomaticClose) {
	door->openForResult = -2;
	ASSERT_EQ(control(1, 5), 0);
	const uint64_t start = clock.now();
	door->openForResult = 0;
	ASSERT_EQ(control(2, 0), 0);
	door->clearCommands();
	tickAt(start + 6000);
	EXPECT_EQ(closeCalls(), 0u);
	EXPECT_TRUE(adapter->isOpen());
}

TEST_F(ExtegraDoorAdapterTest, NameIsReadAtTheFirstTickAndAgainOnlyAfterSixtySeconds) {
	door->setName("Main entrance");
	const uint64_t start = clock.now();
	tickAt(start);
	ASSERT_TRUE(ZlTest::waitUntil([&] { return adapter->getName() == "Main entrance"; }, 5000));
	door->setName("Renamed");
	// Exactly 60000 ms after the first read, at 110000, the name is not yet due; at 110001 it is.
	// The keep-open time differs: it is over at the exact millisecond.
	tickAt(start + 60000);
	EXPECT_EQ(door->nameCalls.load(), 1);
	tickAt(start + 60001);
	ASSERT_TRUE(ZlTest::waitUntil([&] { return adapter->getName() == "Renamed"; }, 5000));
	EXPECT_EQ(door->nameCalls.load(), 2);
}

TEST_F(ExtegraDoorAdapterTest, ThrowingPluginFailsTheCommandAndLeavesNoPollStuck) {
	door->throws = true;
	EXPECT_EQ(control(2, 0), -1);
	tickAt(clock.now());
	EXPECT_EQ(door->statusCalls.load(), 1);
	EXPECT_EQ(door->nameCalls.load(), 1);

	door->throws = false;
	EXPECT_EQ(control(2, 0), 0);
	EXPECT_TRUE(adapter->isOpen());
	// The state and name jobs that threw still count as ended: the next ones are queued.
	tickAt(clock.now() + 60001);
	EXPECT_EQ(door->statusCalls.load(), 2);
	EXPECT_EQ(door->nameCalls.load(), 2);
}

TEST_F(ExtegraDoorAdapterTest, OneStateJobAtATimeWhileTheQueueIsBusy) {
	std::shared_ptr<ObjSingleWorkerObject> other = std::make_shared<ObjSingleWorkerObject>();
	std::atomic<bool> release{false};
	// This job occupies the worker, so the three ticks find the first state job still waiting and
	// must add no more. It refers to the local release flag, so the test has to wait for the queue
	// to empty before it ends.
	worker->postJob(other, ObjSingleWorker::Job([&]() { ZlTest::waitUntil([&] { return release.load(); }, 5000); }));
	for (int i = 0; i < 3; ++i) adapter->onTick();
	release = true;
	ASSERT_TRUE(ZlTest::waitUntil([&] { return worker->pendingCount() == 0; }, 5000));
	EXPECT_EQ(door->statusCalls.load(), 1);
	tickAt(clock.now() + 1000);
	EXPECT_EQ(door->statusCalls.load(), 2);
}

// Factory adapter.

class ExtegraFactoryAdapterTest : public ::testing::Test {
protected:
	std::shared_ptr<IOWorker> pool = std::make_shared<IOWorker>(IOWorker::ThreadNum(4), 64);
	std::shared_ptr<FakeFactory> plugin = std::make_shared<FakeFactory>();
	// The factory gets no clock, and the tests on this fixture never call onTick: its own timer
	// does the ticking, so they wait for effects instead of setting the time.
	std::shared_ptr<ThirdPartyObj_DLL_Factory> factory = std::make_shared<ThirdPartyObj_DLL_Factory>(pool, plugin);
};

TEST_F(ExtegraFactoryAdapterTest, LiveIdGetsTheSameAdapterUnchangedADeadOneANewAdapter) {
	std::shared_ptr<ThirdPartyObj_Service> first = factory->create(serviceRecord("a"), true);
	ASSERT_NE(first, nullptr);
	ZLProtoThirdPartyServiceInfo other = serviceRecord("a", "other-pass");
	other.name = "renamed";
	EXPECT_EQ(factory->create(other, true), first);
	EXPECT_EQ(plugin->creates.load(), 1);
	// A failing login queued now ends after anything the create queued and changes
	// nothing itself, so its end shows the record the adapter keeps.
	plugin->last()->loginResult = -21;
	ResultBox queued;
	first->login(other, queued.completion(), 3000);
	ASSERT_TRUE(queued.wait());
	EXPECT_EQ(queued.code(), -21);
	EXPECT_EQ(first->getInfo().name, "site a");
	EXPECT_EQ(first->getInfo().password, "first-pass");

	// The weak pointer shows when the adapter is destroyed. It can expire only if the factory
	// keeps no owning reference, so the callers decide how long an adapter lives.
	std::weak_ptr<ThirdPartyObj_Service> gone = first;
	first.reset();
	// A tick in progress may hold it for a moment.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return gone.expired(); }, 5000));
	std::shared_ptr<ThirdPartyObj_Service> second = factory->create(serviceRecord("a"), false);
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(plugin->creates.load(), 2);
}

TEST_F(ExtegraFactoryAdapterTest, TypeThePluginCannotServeGivesNoAdapter) {
	ZLProtoThirdPartyServiceInfo other = serviceRecord("x");
	other.type = 7;
	EXPECT_EQ(factory->create(other, false), nullptr);
}

TEST_F(ExtegraFactoryAdapterTest, TimerTicksOnlyAdaptersThatAreNotProvisional) {
	std::shared_ptr<ThirdPartyObj_Service> provisional = factory->create(serviceRecord("p"), true);
	std::shared_ptr<FakeService> provisionalPlugin = plugin->last();
	std::shared_ptr<ThirdPartyObj_Service> pooled = factory->create(serviceRecord("q"), false);
	std::shared_ptr<FakeService> pooledPlugin = plugin->last();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return pooledPlugin->onlineCalls.load() >= 2; }, 5000));
	// The provisional adapter was created first, so it has had at least as long to be ticked. Its
	// 0 calls mean that the timer passes it over, not that the timer was late.
	EXPECT_EQ(provisionalPlugin->onlineCalls.load(), 0);
	EXPECT_EQ(provisionalPlugin->loginCount(), 0u);
	// The pooled one was found offline at its first tick and logged in.
	EXPECT_GE(pooledPlugin->loginCount(), 1u);
}

}  // namespace
}  // namespace ExtegraTest
