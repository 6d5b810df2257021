#include "KvoPallet.h"

#include "Base/SystemTime.h"
#include "FakeDesktop.h"
#include "Language.h"
#include "NotifexEnvironment.h"
#include "Plinth/Directory.h"
#include "Plinth/File.h"
#include "Plinth/PlinthSystem.h"
#include "Plinth/StringEx.h"
#include "ServiceHandler.h"
#include "TraySupport.h"
#include "ZlTestSupport/Wait.h"

#include "os/ServiceManager.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Public::Plinth;
using namespace Zelmora::Os;

namespace {

// Balloon titles are expected to be this name, while the icon's tip and trayName() give "Notifex
// Test Tray".
const std::wstring ServiceTitle = L"Notifex Test Server";

class KvoPalletTest : public ::testing::Test {
protected:
	void SetUp() override {
		ensureApplication();
		::setenv("NOTIFEX_FAKE_SENTREL_LOG", environment_.file("sentrel.log").c_str(), 1);
		// Remembered before the directory changes, because TearDown runs even when one of the
		// assertions below ends SetUp early.
		previous_ = File::getCurrentDirectory();
		ASSERT_FALSE(File::setCurrentDirectory(environment_.folder().path()).error());
		ASSERT_TRUE(PlinthSystem::startSaveLog("Notifex", environment_.file("log"), 6, "log"));
	}
	void TearDown() override {
		// The tray goes first, while the log and the test's current directory are still there for
		// its destructor. The fixture's own reference to desktop_ stays valid.
		pallet_.reset();
		PlinthSystem::uninit();
		File::setCurrentDirectory(previous_);
	}

	// The workbook shipped beside the program, and the chosen language.
	void useShippedLanguage(const std::string& index) {
		// Both names are relative and land in the folder SetUp made current. Call this before
		// makePallet, which constructs the Language. The index is the text of a column number: "1"
		// selects Deutsch.
		ASSERT_FALSE(File::save("tray.language", File::load(NOTIFEX_LANGUAGE_FILE)).error());
		ASSERT_FALSE(File::save("tray.langcfg", SharedBuffer(index)).error());
	}
	// The desktop is shared with the tray but also held by the fixture, so its records can be read
	// at any time. With start set, the tray starts the service itself when it comes up.
	KvoPallet& makePallet(bool start = false) {
		language_ = std::make_shared<Language>();
		pallet_ = std::make_shared<KvoPallet>(start, language_, desktop_);
		return *pallet_;
	}
	// Searches depth first. Separators (type 1) and entries with a submenu do not match
	// themselves, but their children are searched. The result points into the given menu, so that
	// vector must outlive it.
	static const PalletMenuEntry* find(const std::vector<PalletMenuEntry>& menu, int id) {
		for (const PalletMenuEntry& entry : menu) {
			if (entry.type != 1 && entry.id == id && entry.children.empty()) return &entry;
			if (const PalletMenuEntry* found = find(entry.children, id)) return found;
		}
		return nullptr;
	}
	bool enabled(int id) {
		// The copy is held in a local because the found entry points into it. An id that is not in
		// the menu counts as disabled.
		const std::vector<PalletMenuEntry> menu = pallet_->menuEntries();
		const PalletMenuEntry* entry = find(menu, id);
		return entry != nullptr && entry->enabled;
	}
	std::vector<int> checkedLanguages(const std::vector<PalletMenuEntry>& menu) {
		std::vector<int> ids;
		// Language entries use ids 5 to 8, which is the language index plus 5: index 1 is id 6. A
		// correct menu yields exactly one id here.
		for (int id = 5; id <= 8; ++id) {
			const PalletMenuEntry* entry = find(menu, id);
			if (entry != nullptr && entry->checked) ids.push_back(id);
		}
		return ids;
	}
	bool logHas(const std::string& line, int timeoutMs = 5000) {
		// Opens the folder afresh on each try and searches every file in it, so neither the log's
		// file name nor a late write matters. Checks for an absent line pass 0 to avoid waiting
		// out the five seconds.
		return ZlTest::waitUntil(
			[&]() {
				Directory folder(environment_.file("log"));
				Dirent entry;
				while (folder.read(entry)) {
					if (ZlTest::readTextFile(entry.path).find(line) != std::string::npos) return true;
				}
				return false;
			},
			timeoutMs);
	}
	// Gives an empty string when no balloon was shown, so comparing with a real text also proves
	// that there was one.
	std::wstring lastBalloonText() {
		std::vector<Balloon> balloons = desktop_->balloons();
		return balloons.empty() ? std::wstring() : balloons.back().text;
	}

	NotifexEnvironment environment_;
	std::string previous_;
	std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
	std::shared_ptr<Language> language_;
	std::shared_ptr<KvoPallet> pallet_;
};

}  // namespace

TEST_F(KvoPalletTest, ConstructionRegistersTheServiceBesideTheProgram) {
	makePallet();
	EXPECT_EQ(StringEx::wstring2string(ServiceHandler::configuredPath()), "\"" + File::getExcutableFileFullPath() + "/Sentrel\"");
	// State numbers used throughout these tests: 0 not installed, 1 stopped, 4 running, 7 paused.
	EXPECT_EQ(ServiceHandler::state(), 1);
	EXPECT_EQ(KvoPallet::trayName(), L"Notifex Test Tray");
}

TEST_F(KvoPalletTest, MenuInEnglishWithoutLanguageFile) {
	KvoPallet& pallet = makePallet();
	// An ASSERT inside the lambda returns from the lambda only; it does not end the test around
	// it.
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		EXPECT_EQ(desktop_->iconId(), 101);
		EXPECT_EQ(desktop_->tip(), L"Notifex Test Tray");
		std::vector<PalletMenuEntry> menu = pallet.menuEntries();
		ASSERT_EQ(menu.size(), 6u);
		EXPECT_EQ(menu[0].text, L"Start Service");
		EXPECT_EQ(menu[1].text, L"Stop Service");
		EXPECT_EQ(menu[2].type, 1);
		EXPECT_EQ(menu[3].text, L"Language");
		ASSERT_EQ(menu[3].children.size(), 4u);
		for (int i = 0; i < 4; ++i) {
			EXPECT_EQ(menu[3].children[i].id, 5 + i);
			// All four names are the translation of the key "English" in their own language.
			// Without a table each lookup falls back to the key, so they read alike.
			EXPECT_EQ(menu[3].children[i].text, L"English");
		}
		EXPECT_EQ(menu[4].type, 1);
		EXPECT_EQ(menu[5].id, 3);
		EXPECT_EQ(menu[5].text, L"Exit Tray");
		// Stopped service: only starting makes sense.
		EXPECT_TRUE(enabled(1));
		EXPECT_FALSE(enabled(2));
		EXPECT_EQ(checkedLanguages(menu), std::vector<int>{5});
	}));
}

TEST_F(KvoPalletTest, ShippedLanguageTranslatesMenuAndMarksChoice) {
	useShippedLanguage("1");
	KvoPallet& pallet = makePallet();
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		std::vector<PalletMenuEntry> menu = pallet.menuEntries();
		ASSERT_EQ(menu.size(), 6u);
		EXPECT_EQ(menu[0].text, L"Dienst starten");
		EXPECT_EQ(menu[3].text, L"Sprache");
		ASSERT_EQ(menu[3].children.size(), 4u);
		EXPECT_EQ(menu[3].children[0].text, L"English");
		EXPECT_EQ(menu[3].children[1].text, L"Deutsch");
		EXPECT_EQ(menu[3].children[2].text, L"Français");
		EXPECT_EQ(menu[3].children[3].text, L"Español");
		// Index 1 from the file marks id 1 + 5 = 6.
		EXPECT_EQ(checkedLanguages(menu), std::vector<int>{6});
	}));
}

TEST_F(KvoPalletTest, ChoosingALanguageSavesItAndRebuildsTheMenu) {
	useShippedLanguage("0");
	KvoPallet& pallet = makePallet();
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		// Queued before the message, since the popup takes its answer at once. Id 7 is language
		// index 7 - 5 = 2, which is the text saved below.
		desktop_->choose(7);
		pallet.handleMessage(PalletMessage_User, PalletNotification_RightButtonDown);
		EXPECT_EQ(File::load("tray.langcfg").toStdString(), "2");
		EXPECT_EQ(language_->currentIndex(), 2);
		// The next popup shows the menu built anew in that language.
		pallet.handleMessage(PalletMessage_User, PalletNotification_LeftButtonDown);
		// The first popup was recorded before the choice took effect; only the second can show the
		// new language. The queue is empty by then, so that one counts as dismissed.
		std::vector<std::vector<PalletMenuEntry>> popups = desktop_->popups();
		ASSERT_EQ(popups.size(), 2u);
		ASSERT_EQ(popups[1].size(), 6u);
		EXPECT_EQ(popups[1][0].text, L"Démarrer le service");
		EXPECT_EQ(popups[1][5].text, L"Quitter");
		EXPECT_EQ(checkedLanguages(popups[1]), std::vector<int>{7});
	}));
}

TEST_F(KvoPalletTest, StartFromMenuInstallsStartsAndReports) {
	KvoPallet& pallet = makePallet();
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		// Unregistered meanwhile: starting registers it again.
		ASSERT_TRUE(ServiceHandler::uninstall());
		ASSERT_EQ(ServiceHandler::state(), 0);
		pallet.onMenuClick(KvoPallet::MenuId_Start);
		// Checked without waiting: the click has to return only after the service is running and
		// the menu has been updated.
		EXPECT_EQ(ServiceHandler::state(), 4);
		EXPECT_FALSE(enabled(1));
		EXPECT_TRUE(enabled(2));
		std::vector<Balloon> balloons = desktop_->balloons();
		ASSERT_EQ(balloons.size(), 1u);
		EXPECT_EQ(balloons[0].title, ServiceTitle);
		EXPECT_EQ(balloons[0].text, L"Service is running");
		EXPECT_EQ(balloons[0].timeoutMs, 100u);

		// Running: the menu offers only stopping; a second start just tells the state.
		desktop_->choose(0);
		pallet.handleMessage(PalletMessage_User, PalletNotification_LeftButtonDoubleClick);
		// Copied out because popups() returns a temporary, and start below points into this menu.
		const std::vector<PalletMenuEntry> shown = desktop_->popups().back();
		const PalletMenuEntry* start = find(shown, 1);
		ASSERT_NE(start, nullptr);
		EXPECT_FALSE(start->enabled);
		pallet.onMenuClick(KvoPallet::MenuId_Start);
		EXPECT_EQ(lastBalloonText(), L"Service is running");

		pallet.onMenuClick(KvoPallet::MenuId_Stop);
		EXPECT_EQ(ServiceHandler::state(), 1);
		EXPECT_TRUE(enabled(1));
		EXPECT_FALSE(enabled(2));
		EXPECT_EQ(lastBalloonText(), L"Service has stopped");
	}));
	// Looked up after the loop has finished; logHas polls, so lines that reach the file late are
	// still found.
	EXPECT_TRUE(logHas("Tray Start Service......"));
	EXPECT_TRUE(logHas("Tray Start Service Success"));
	EXPECT_TRUE(logHas("Tray Stop Service...."));
	EXPECT_TRUE(logHas("Tray Stop Service Success"));
}

TEST_F(KvoPalletTest, FailedStartIsLoggedAndStartOfferedAgain) {
	::setenv("NOTIFEX_FAKE_SENTREL", "fail", 1);
	KvoPallet& pallet = makePallet();
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		pallet.onMenuClick(KvoPallet::MenuId_Start);
		EXPECT_TRUE(enabled(1));
		// A failed start shows no balloon; the log line checked below is its only report.
		EXPECT_TRUE(desktop_->balloons().empty());
	}));
	::unsetenv("NOTIFEX_FAKE_SENTREL");
	EXPECT_TRUE(logHas("Tray Start Service Failed"));
}

TEST_F(KvoPalletTest, StartFlagStartsTheServiceWhenTheTrayComesUp) {
	KvoPallet& pallet = makePallet(true);
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		// No click and no wait here: the start flag alone must have brought the service up before
		// the loop runs this lambda.
		EXPECT_EQ(ServiceHandler::state(), 4);
		EXPECT_EQ(lastBalloonText(), L"Service is running");
		EXPECT_FALSE(enabled(1));
	}));
}

TEST_F(KvoPalletTest, ActivateRequestShowsTheStateBalloon) {
	KvoPallet& pallet = makePallet();
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		// Addressed by tray name rather than through the object, so the message arrives through
		// the loop and the test has to pump until the balloon appears.
		EXPECT_TRUE(Pallet::postMessage(KvoPallet::trayName(), PalletMessage_User, PalletNotification_Activate));
		EXPECT_TRUE(pumpUntil([&]() { return !desktop_->balloons().empty(); }));
		EXPECT_EQ(lastBalloonText(), L"Service has stopped");
		// Started past the menu, so the tray has to ask for the state anew on activation rather
		// than rely on what it last did.
		ServiceHandler().start();
		pallet.onActivate();
		EXPECT_EQ(lastBalloonText(), L"Service is running");
		ServiceHandler::uninstall();
		// The service is still running when it is uninstalled, so its record may take a moment to
		// go.
		EXPECT_TRUE(ZlTest::waitUntil([] { return ServiceHandler::state() == 0; }, 5000));
		// Not installed reads as stopped.
		pallet.onActivate();
		EXPECT_EQ(lastBalloonText(), L"Service has stopped");
	}));
}

TEST_F(KvoPalletTest, ExitTrayEndsTheProcess) {
	KvoPallet& pallet = makePallet();
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		desktop_->choose(KvoPallet::MenuId_Exit);
		pallet.handleMessage(PalletMessage_User, PalletNotification_RightButtonDown);
		// The desktop only records the end of the process, which lets the test go on and see that
		// the icon was taken away too.
		EXPECT_EQ(desktop_->endCodes(), std::vector<int>{0});
		EXPECT_FALSE(desktop_->iconShown());
	}));
}

TEST_F(KvoPalletTest, PortFlagGivesOneWarningPerTenSecondsAndIsRemoved) {
	useShippedLanguage("1");
	KvoPallet& pallet = makePallet();
	std::string flag = KvoPallet::portFlagPath();
	// Clears a leftover flag, and the time of the last warning, which is static and would
	// otherwise carry over from an earlier tray in this process.
	File::remove(flag);
	KvoPallet::setLastPortWarningMs(0);
	// The timer calls back on a thread of its own; so does this test.
	auto tick = [&]() { std::thread([&]() { pallet.onPortTimer(0); }).join(); };

	// Without the flag file a tick shows nothing. Each tick joins its thread, so the checks after
	// it need no waiting.
	tick();
	EXPECT_TRUE(desktop_->balloons().empty());

	// An empty file is enough: its existence is the signal, not its content. With the last warning
	// at 0, the ten seconds have long passed.
	ASSERT_FALSE(File::save(flag, SharedBuffer()).error());
	tick();
	EXPECT_FALSE(File::access(flag, 0));
	std::vector<Balloon> balloons = desktop_->balloons();
	ASSERT_EQ(balloons.size(), 1u);
	EXPECT_EQ(balloons[0].title, ServiceTitle);
	EXPECT_EQ(balloons[0].text, L"Port 8092 (TCP) wird von einem anderen Programm belegt, bitte prüfen.");
	// The warning asks for 1000 ms, where the service state balloon asks for 100.
	EXPECT_EQ(balloons[0].timeoutMs, 1000u);

	// Written again within ten seconds: removed without a balloon.
	ASSERT_FALSE(File::save(flag, SharedBuffer()).error());
	tick();
	EXPECT_FALSE(File::access(flag, 0));
	EXPECT_EQ(desktop_->balloons().size(), 1u);

	// Ten seconds later the warning comes again.
	KvoPallet::setLastPortWarningMs(Time::getCurrentMilliSecond() - 10001);
	// The last warning now lies 10001 ms back, just past the limit of 10000, so this flag brings
	// the second balloon.
	ASSERT_FALSE(File::save(flag, SharedBuffer()).error());
	tick();
	EXPECT_FALSE(File::access(flag, 0));
	EXPECT_EQ(desktop_->balloons().size(), 2u);
}

namespace {

struct FailedStopCase {
	const char* name;
	const char* sentrelMode;  // how the stand-in service answers the stop
	// Used twice: the state to wait for after the start, and the state that must still hold after
	// the stop.
	int stateAfter;
	const wchar_t* balloon;
	// The stop entry is expected to be the opposite, so exactly one of the two is enabled.
	bool startEnabled;
};

class KvoPalletFailedStopTest : public KvoPalletTest, public ::testing::WithParamInterface<FailedStopCase> {
protected:
	void TearDown() override {
		::unsetenv("NOTIFEX_FAKE_SENTREL");
		// This stand-in outlives stops: end its process, so the registry's record can go.
		std::shared_ptr<ServiceManager> manager;
		std::shared_ptr<Service> service;
		ServiceStatus status;
		// Each call gives an error that is false on success, so the chain goes on only while all
		// succeed. The process id must be above 0, because kill with 0 would signal the test's own
		// process group. SIGKILL is used since this service does not act on a stop.
		if (!ServiceManager::open(ServiceAccess::Read, manager) &&
			!manager->openService(StringEx::wstring2string(ServiceHandler::serviceName()), ServiceAccess::Read, service) &&
			!service->queryStatus(status) && status.processId > 0)
			::kill(status.processId, SIGKILL);
		KvoPalletTest::TearDown();
	}
};

}  // namespace

// A stop that leaves the service in another state is reported as that state, never as stopped.
TEST_P(KvoPalletFailedStopTest, StopThatDoesNotStopReportsTheStateItLeft) {
	const FailedStopCase& param = GetParam();
	::setenv("NOTIFEX_FAKE_SENTREL", param.sentrelMode, 1);
	KvoPallet& pallet = makePallet();
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		ServiceHandler().start();
		// The stop must not be sent before the service has settled in its mode, or the test would
		// measure the start instead.
		ASSERT_TRUE(ZlTest::waitUntil([&] { return ServiceHandler::state() == param.stateAfter; }, 5000));
		pallet.onMenuClick(KvoPallet::MenuId_Stop);
		EXPECT_EQ(ServiceHandler::state(), param.stateAfter);
		EXPECT_EQ(lastBalloonText(), param.balloon);
		EXPECT_EQ(enabled(KvoPallet::MenuId_Start), param.startEnabled);
		EXPECT_EQ(enabled(KvoPallet::MenuId_Stop), !param.startEnabled);
	}));
	EXPECT_TRUE(logHas("Tray Stop Service Failed"));
	EXPECT_FALSE(logHas("Tray Stop Service Success", 0));
}

// With "ignorestop" the state stays 4, so only Stop is offered; with "paused" it stays 7 and only
// Start is offered. The names become part of the test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(States, KvoPalletFailedStopTest,
						 ::testing::Values(FailedStopCase{"IgnoredStop", "ignorestop", 4, L"Service is running", false},
										   FailedStopCase{"Paused", "paused", 7, L"Service has paused", true}),
						 [](const ::testing::TestParamInfo<FailedStopCase>& info) { return std::string(info.param.name); });
