// The tray as separate processes: each test installs the tray program (under a name of
// its own, so that the process count sees only this test's trays) with the fake Sentrel
// into its own folder, and drives it through its command line and its window.
#include "KvoPallet.h"
#include "NotifexEnvironment.h"
#include "Pallet.h"
#include "Plinth/File.h"
#include "Plinth/StringEx.h"
#include "ServiceHandler.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/Wait.h"
#include "os/ServiceManager.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace Public::Plinth;
using namespace Zelmora::Os;

namespace {

// The waits poll and return as soon as their condition holds, so a generous limit costs time only
// when a test fails.
const int startTimeoutMs = 20000;

// Creates the application once per process and keeps it, since the tests use Qt's local sockets
// from this side too. QCoreApplication holds on to argc and argv, so both must be static.
void ensureCoreApplication() {
	static int argc = 1;
	static char name[] = "test_notifex_process";
	static char* argv[] = {name, nullptr};
	static QCoreApplication* application = new QCoreApplication(argc, argv);
	(void)application;
}

class TrayProcessTest : public ::testing::Test {
protected:
	void SetUp() override {
		ensureCoreApplication();
		::setenv("NOTIFEX_FAKE_SENTREL_LOG", environment_.file("sentrel.log").c_str(), 1);
	}

	// The program copied into a folder of its own under a name of its own, Sentrel beside it.
	std::string install(const std::string& program, const std::string& folder, const std::string& name) {
		// The tray registers the Sentrel that lies beside it, so each install folder leads to a
		// service path of its own, which the tests can tell apart.
		std::string target = environment_.file(folder);
		std::filesystem::create_directories(target);
		std::filesystem::copy_file(NOTIFEX_FAKE_SENTREL, target + "/Sentrel", std::filesystem::copy_options::overwrite_existing);
		std::filesystem::copy_file(program, target + "/" + name, std::filesystem::copy_options::overwrite_existing);
		return target + "/" + name;
	}
	// With tag "A" and process id 4711 this gives "NfxA4711": the tag separates the programs
	// within a run, the id separates runs going on at the same time.
	std::string uniqueName(const std::string& tag) { return "Nfx" + tag + std::to_string(::getpid()); }

	// Starts a program with the test's environment, and with output and event files named after
	// the tag, so that two runs of one program can be told apart. The checks use EXPECT because
	// ASSERT does not compile in a function that returns a value.
	ZlTest::ChildProcess& start(const std::string& path, const std::vector<std::string>& arguments, const std::string& tag) {
		NotifexEnvironment::Variables env = environment_.variables();
		env.emplace_back("QT_QPA_PLATFORM", "offscreen");
		env.emplace_back("NOTIFEX_TEST_EVENTS", eventsFile(tag));
		// The same file SetUp names for this process, so a service started by the test itself and
		// one started by a tray write to one log.
		env.emplace_back("NOTIFEX_FAKE_SENTREL_LOG", environment_.file("sentrel.log"));
		children_.emplace_back(new ZlTest::ChildProcess);
		EXPECT_TRUE(children_.back()->start(path, arguments, environment_.file(tag + ".out"), env)) << children_.back()->error();
		return *children_.back();
	}
	std::string eventsFile(const std::string& tag) { return environment_.file(tag + ".events"); }
	std::string events(const std::string& tag) { return ZlTest::readTextFile(eventsFile(tag)); }
	bool eventSeen(const std::string& tag, const std::string& line, int timeoutMs = startTimeoutMs) {
		// The appended newline accepts a line only once it is written to its end, and keeps a
		// longer text with the same beginning from matching.
		return ZlTest::waitUntil([&]() { return events(tag).find(line + "\n") != std::string::npos; }, timeoutMs, 10);
	}
	int exitCodeOf(ZlTest::ChildProcess& child, int timeoutMs = startTimeoutMs) {
		int code = -1;
		// -1000 lies outside the range of exit codes, so a timeout cannot be taken for a program's
		// own result.
		return child.waitExit(timeoutMs, code) ? code : -1000;
	}
	std::string output(const std::string& tag) { return ZlTest::readTextFile(environment_.file(tag + ".out")); }

	NotifexEnvironment environment_;
	// Holds pointers so that the references returned by start stay valid while the vector grows;
	// tests keep the first child while starting a second. Declared after environment_, so the
	// children are destroyed before the folder they write to.
	std::vector<std::unique_ptr<ZlTest::ChildProcess>> children_;
};

// These lines follow the format RecordingDesktop writes. "Notifex Test" is the default product
// name from NotifexEnvironment, so another product name there would need other texts here.
const std::string iconAdded = "icon add 101 Notifex Test Tray";
const std::string stoppedBalloon = "balloon Notifex Test Server|Service has stopped|100";
const std::string runningBalloon = "balloon Notifex Test Server|Service is running|100";

}  // namespace

TEST_F(TrayProcessTest, SecondStartMakesTheRunningTrayShowItsState) {
	std::string tray = install(NOTIFEX_TRAY_HELPER, "app", uniqueName("A"));
	ZlTest::ChildProcess& first = start(tray, {}, "first");
	ASSERT_TRUE(eventSeen("first", iconAdded)) << output("first");

	ZlTest::ChildProcess& second = start(tray, {}, "second");
	EXPECT_EQ(exitCodeOf(second), 0) << output("second");
	EXPECT_TRUE(eventSeen("first", stoppedBalloon)) << events("first");
	// The second one never became a tray.
	EXPECT_EQ(events("second").find("icon add"), std::string::npos);
	EXPECT_TRUE(first.running());

	// The exit request through the window ends the first with 0.
	EXPECT_TRUE(Pallet::postMessage(L"Notifex Test Tray", PalletMessage_User, PalletNotification_Exit));
	EXPECT_EQ(exitCodeOf(first), 0) << output("first");
	// The process has already ended and its lines are written, so a short wait is enough.
	EXPECT_TRUE(eventSeen("first", "exit 0", 1000));
	EXPECT_NE(events("first").find("icon remove\n"), std::string::npos);
	EXPECT_FALSE(Pallet::findWindow(L"Notifex Test Tray"));
}

TEST_F(TrayProcessTest, UninstallEndsTheRunningTrayAndDeletesTheService) {
	std::string tray = install(NOTIFEX_TRAY_HELPER, "app", uniqueName("U"));
	ZlTest::ChildProcess& running = start(tray, {"/runservice"}, "tray");
	// The balloon doubles as the signal that the service is up, so the state can be read directly
	// afterwards.
	ASSERT_TRUE(eventSeen("tray", runningBalloon)) << output("tray") << events("tray");
	EXPECT_EQ(ServiceHandler::state(), 4);
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler::configuredPath()), "\"" + environment_.file("app") + "/Sentrel\"");

	ZlTest::ChildProcess& uninstall = start(tray, {"/uninstall"}, "uninstall");
	EXPECT_EQ(exitCodeOf(uninstall), 0) << output("uninstall");
	EXPECT_EQ(exitCodeOf(running), 0) << output("tray");
	// The "exit 0" line shows that the tray was ended by the exit request and not by a mere close
	// of its window, which writes no such line.
	EXPECT_TRUE(eventSeen("tray", "exit 0", 1000));
	EXPECT_TRUE(ZlTest::waitUntil([] { return ServiceHandler::state() == 0; }, 5000));
	EXPECT_NE(ZlTest::readTextFile(environment_.file("sentrel.log")).find("control 1"), std::string::npos);
	// The uninstall path opens no log.
	EXPECT_TRUE(events("uninstall").empty());
}

TEST_F(TrayProcessTest, LegacyServiceIsStoppedAndDeletedAtStart) {
	std::string tray = install(NOTIFEX_TRAY_HELPER, "app", uniqueName("L"));
	{
		// The block releases manager and service before the tray starts, so the test holds nothing
		// open on the service the tray is to delete.
		std::shared_ptr<ServiceManager> manager;
		ASSERT_FALSE(ServiceManager::open(ServiceAccess::All, manager).error());
		std::shared_ptr<Service> legacy;
		std::string path = "\"" + environment_.file("app") + "/Sentrel\"";
		ASSERT_FALSE(manager->createService("Zelmora Kvo Server", "Zelmora Kvo Server", path, legacy).error());
		// The service must be running, or the tray would have nothing to stop and "control 1"
		// would not appear in the log.
		ASSERT_FALSE(legacy->start().error());
	}
	ZlTest::ChildProcess& running = start(tray, {}, "tray");
	ASSERT_TRUE(eventSeen("tray", iconAdded)) << output("tray");
	// The icon can appear before the deletion is complete, so the registry is opened anew at each
	// poll. Only DoesNotExist counts; a registry that fails to open means trying again.
	EXPECT_TRUE(ZlTest::waitUntil(
		[] {
			std::shared_ptr<ServiceManager> manager;
			std::shared_ptr<Service> legacy;
			return !ServiceManager::open(ServiceAccess::Read, manager).error() &&
				   serviceFault(manager->openService("Zelmora Kvo Server", ServiceAccess::Read, legacy)) == ServiceFault::DoesNotExist;
		},
		5000));
	EXPECT_NE(ZlTest::readTextFile(environment_.file("sentrel.log")).find("control 1"), std::string::npos);
	// And the server's own service is registered beside the tray.
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler::configuredPath()), "\"" + environment_.file("app") + "/Sentrel\"");

	EXPECT_TRUE(Pallet::postMessage(L"Notifex Test Tray", PalletMessage_User, PalletNotification_Exit));
	EXPECT_EQ(exitCodeOf(running), 0);
}

TEST_F(TrayProcessTest, TrayOfAnotherProgramGivesWayToTheNewOne) {
	std::string older = install(NOTIFEX_TRAY_HELPER, "old", uniqueName("O"));
	// Folder and program name both differ, but the product is the same, so both trays claim the
	// window name "Notifex Test Tray".
	std::string newer = install(NOTIFEX_TRAY_HELPER, "new", uniqueName("N"));
	ZlTest::ChildProcess& oldTray = start(older, {}, "old");
	ASSERT_TRUE(eventSeen("old", iconAdded)) << output("old");

	ZlTest::ChildProcess& newTray = start(newer, {}, "new");
	// The old window is closed: its loop ends and the program with it, without the exit request.
	EXPECT_EQ(exitCodeOf(oldTray), 0) << output("old");
	EXPECT_NE(events("old").find("icon remove\n"), std::string::npos);
	EXPECT_EQ(events("old").find("exit 0"), std::string::npos);
	ASSERT_TRUE(eventSeen("new", iconAdded)) << output("new");
	// The new tray registered the service beside itself.
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler::configuredPath()), "\"" + environment_.file("new") + "/Sentrel\"");

	EXPECT_TRUE(Pallet::postMessage(L"Notifex Test Tray", PalletMessage_User, PalletNotification_Exit));
	EXPECT_EQ(exitCodeOf(newTray), 0);
}

TEST_F(TrayProcessTest, ProgramMakesItsLogFolderAndEndsOnTheExitRequest) {
	// The program as shipped, with the desktop of the Qt platform (which has no
	// notification area here).
	std::string tray = install(NOTIFEX_PROGRAM, "app", uniqueName("R"));
	ZlTest::ChildProcess& running = start(tray, {}, "real");
	// The shipped program has no RecordingDesktop and writes no event file, so its window is the
	// sign that it is up.
	ASSERT_TRUE(ZlTest::waitUntil([] { return Pallet::findWindow(L"Notifex Test Tray"); }, startTimeoutMs, 20)) << output("real");
	EXPECT_TRUE(Pallet::postMessage(L"Notifex Test Tray", PalletMessage_User, PalletNotification_Activate));
	EXPECT_TRUE(Pallet::postMessage(L"Notifex Test Tray", PalletMessage_User, PalletNotification_Exit));
	EXPECT_EQ(exitCodeOf(running), 0) << output("real");

	// The log goes to the program-data folder of the product, made at start.
	EXPECT_TRUE(File::access(environment_.file("programdata/Notifex Test/Tray/"), 0));
}
