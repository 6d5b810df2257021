/*
 * Checks the tray from two sides. The StopRunningTrayTest cases call stopRunningTray() while no
 * tray, a real tray child or an unrelated process is named in the shared mapping; the TrayTest
 * cases build a SystemTray in this process and work its menu and event loop. Both sides meet in
 * the mapping, which holds the tray's process id and an exit request word. The in-process fixture
 * must register its basic objects and create the application before any tray, and take them down
 * in reverse.
 */
#include "Muralon/SystemTray.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAction>
#include <QSettings>
#include <QSharedMemory>
#include <QTimer>

#include "DexCommon/Application.h"
#include "DexCommon/AuxGlobalSignalObject.h"
#include "DexCommon/ClientCommFun.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/KvoTranslator.h"
#include "DexCommon/ObjectManager.h"
#include "Muralon/ClientBasics.h"
#include "Muralon/ClientMappings.h"
#include "Muralon/RoleEntry.h"
#include "Muralon/ServiceController.h"
#include "Plinth/File.h"
#include "Plinth/StringEx.h"
#include "RolesTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/Wait.h"
#include "os/NamedMapping.h"

using namespace Zelmora::Muralon;

namespace {

// Gives -1 when no mapping can be attached, which matches neither a process id nor a request word.
// Callers can therefore poll it before the tray has created its mapping. It attaches and detaches
// on each call, so polling does not keep the segment alive.
int64_t mappingWord(const std::string& name, size_t offset) {
	QSharedMemory mapping;
	setMappingKey(mapping, name);
	if (!mapping.attach(QSharedMemory::ReadOnly)) return -1;
	int64_t word = readWord(mapping.constData(), offset);
	mapping.detach();
	return word;
}

// Menus without OpenGL: Qt's offscreen platform serves, for the tray child too.
class OffscreenFixture : public ::testing::Test {
protected:
	// Set in the constructor, which runs before SetUp(), because Qt reads the variable when the
	// application object is created. Children inherit it through the environment.
	OffscreenFixture() { ::setenv("QT_QPA_PLATFORM", "offscreen", 1); }
};

class StopRunningTrayTest : public OffscreenFixture {
protected:
	RolesTest::RoleFolders folders;
	std::string self = executablePath();
};

TEST_F(StopRunningTrayTest, WithoutATrayItReturnsAtOnce) {
	auto started = std::chrono::steady_clock::now();
	EXPECT_FALSE(stopRunningTray().error());
	// The stop allows a running tray 1000 ms to end, so returning within half of that shows that
	// nothing was waited for.
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

TEST_F(StopRunningTrayTest, ARunningTrayExitsOnTheRequestWithoutBeingKilled) {
	ZlTest::ChildProcess tray;
	// The stop allows the tray 1000 ms to end; on a loaded machine the sanitizer build's leak scan
	// at exit alone can take longer, so this tray skips it (the exit protocol is what is tested here).
	const char* asanOptions = ::getenv("ASAN_OPTIONS");
	// Options are separated by colons and a later one wins, so "a=1" becomes "a=1:detect_leaks=0"
	// and the caller's other settings survive. Unset and empty both give the bare option.
	std::string trayAsanOptions = asanOptions && *asanOptions ? std::string(asanOptions) + ":detect_leaks=0" : "detect_leaks=0";
	ASSERT_TRUE(tray.start(self, {"--tray"}, folders.root() + "/tray.log", {{"ASAN_OPTIONS", trayAsanOptions}}));
	std::string mapping = trayMappingName(clientServiceName());
	// A started process is not yet a tray that can be stopped: the request goes through the
	// mapping, so the test first waits until the child's own id stands there.
	ASSERT_TRUE(ZlTest::waitUntil([&]() { return mappingWord(mapping, trayProcessIdOffset) == tray.pid(); }, 30000))
		<< ZlTest::readTextFile(folders.root() + "/tray.log");
	EXPECT_EQ(trayMappingName().toStdString(), mapping);

	auto started = std::chrono::steady_clock::now();
	EXPECT_FALSE(stopRunningTray().error());
	int exitCode = -1;
	ASSERT_TRUE(tray.waitExit(5000, exitCode));
	EXPECT_EQ(exitCode, 0);
	// The clock started before the stop, so this covers both the request and the exit. Ending
	// within the 1000 ms allowance, together with exit code 0, shows the tray left by itself.
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
}

TEST_F(StopRunningTrayTest, AProcessOfAnotherProgramIsNeverKilled) {
	ZlTest::ChildProcess stranger;
	ASSERT_TRUE(stranger.start("sleep", {"30"}));
	QSharedMemory mapping;
	// Names the sleeping process as the tray. The mapping stays attached in this scope so that the
	// request word can still be read after the stop.
	ASSERT_FALSE(createTrayMapping(mapping, clientServiceName(), static_cast<uint32_t>(stranger.pid())).error());

	EXPECT_FALSE(stopRunningTray().error());
	// The request is written all the same; it is just the kill that must not follow when the id
	// belongs to another program.
	EXPECT_EQ(readWord(mapping.constData(), trayExitRequestOffset), 1u);
	EXPECT_TRUE(stranger.running());
}

// The tray in this process, on Qt's offscreen platform.
class TrayTest : public OffscreenFixture {
protected:
	// The order matters: the basic objects go in first, then the application, then the client
	// basics, after which the languages can be looked up. The translator needs the application
	// because Qt installs it there.
	void SetUp() override {
		addBasic("ClientCommFun", new ClientCommFun());
		addBasic("AuxGlobalSignalObject", new AuxGlobalSignalObject());
		application = std::make_shared<Application>(0, nullptr);
		initClientBasics();
		// As the tray role does: menu texts go through the client library's languages.
		GeneralLanguage* languages =
			dynamic_cast<GeneralLanguage*>(ObjectManager::instance()->getBasicObject(QStringLiteral("GeneralLanguage")));
		ASSERT_TRUE(languages != nullptr);
		QCoreApplication::installTranslator(new KvoTranslator(languages));
		controller = std::make_shared<ServiceController>(clientServiceName(),
														 Public::Plinth::StringEx::string2wstring(executablePath()));
		controller->open();
	}
	// The tray owns Qt actions, so it goes first, while the application and the registered objects
	// still exist. The application goes last.
	void TearDown() override {
		tray.reset();
		ObjectManager::instance()->unInitAll();
		application.reset();
	}

	// If the manager refuses the object, nobody else would own it, so it is deleted here; callers
	// can pass a fresh object without checking.
	static void addBasic(const char* key, IObject* object) {
		if (!ObjectManager::instance()->addBasicObject(QString::fromLatin1(key), object)) delete object;
	}

	// Searches by the text shown at the moment, so the same action is found under another name
	// once the language changes. Needs a tray; gives null when no action matches.
	QAction* action(const QString& text) {
		for (QAction* candidate : tray->findChildren<QAction*>()) {
			if (candidate->text() == text) return candidate;
		}
		return nullptr;
	}

	RolesTest::RoleFolders folders;
	std::shared_ptr<Application> application;
	std::shared_ptr<ServiceController> controller;
	std::shared_ptr<SystemTray> tray;
};

TEST_F(TrayTest, ALanguageChoiceIsStoredToldToTheHostAndTranslatesTheMenu) {
	QSharedMemory hostMapping;
	// Stands in for a running host with language index 0 and process id 4242. The choice of German
	// must change the first to 2 and leave the second as it is.
	ASSERT_FALSE(createHostMapping(hostMapping, clientServiceName(), 0, 4242).error());
	tray = std::make_shared<SystemTray>(controller);
	ASSERT_FALSE(tray->start().error());
	ASSERT_TRUE(action("Start Muralon") != nullptr);

	QAction* german = action(QString::fromUtf8("Deutsch"));
	ASSERT_TRUE(german != nullptr);
	// No event loop runs between this and the checks, so storing, telling the host and renaming
	// the menu must all be done when trigger() returns.
	german->trigger();

	EXPECT_EQ(readWord(hostMapping.constData(), hostLanguageIndexOffset), 2u);
	EXPECT_EQ(readWord(hostMapping.constData(), hostProcessIdOffset), 4242u);
	EXPECT_EQ(QSettings(QString::fromStdString(folders.client() + "/config.ini"), QSettings::IniFormat).value("/setting/language").toInt(), 2);
	EXPECT_TRUE(action(QString::fromUtf8("Muralon starten")) != nullptr);
	EXPECT_TRUE(action("Start Muralon") == nullptr);
}

TEST_F(TrayTest, TheStoredLanguageIsTakenAtStartAndTheMenuFollowsTheService) {
	{
		// Index 2 is German, the same value the language test finds stored after choosing it. The
		// block syncs and releases the settings before the tray starts and reads them.
		std::shared_ptr<QSettings> settings = clientSettings();
		settings->setValue(languageSettingKey, 2);
		settings->sync();
	}
	tray = std::make_shared<SystemTray>(controller);
	ASSERT_FALSE(tray->start().error());
	QAction* start = action(QString::fromUtf8("Muralon starten"));
	ASSERT_TRUE(start != nullptr);
	// Calls the activation handler directly, as a click on the icon would, so that the menu
	// entries reflect the state of the service before they are checked.
	tray->onSystemTrayIconActivated(QSystemTrayIcon::Trigger);
	// No service is registered here: it does not run.
	EXPECT_TRUE(start->isEnabled());
	EXPECT_FALSE(action(QString::fromUtf8("Muralon stoppen"))->isEnabled());
	QAction* german = action(QString::fromUtf8("Deutsch"));
	ASSERT_TRUE(german != nullptr);
	EXPECT_TRUE(german->isChecked());
}

TEST_F(TrayTest, HoldsItsMappingAndEndsItsLoopOnAnExitRequest) {
	tray = std::make_shared<SystemTray>(controller);
	ASSERT_FALSE(tray->start().error());
	std::string name = trayMappingName(clientServiceName());
	ASSERT_EQ(mappingWord(name, trayProcessIdOffset), ::getpid());
	ASSERT_EQ(mappingWord(name, trayExitRequestOffset), 0);

	// Fires only once the loop below is running. It attaches separately by name, as another
	// process would, and its detaching leaves the word in place because the tray still holds the
	// segment.
	QTimer::singleShot(50, []() {
		QSharedMemory mapping;
		setMappingKey(mapping, trayMappingName(clientServiceName()));
		if (mapping.attach(QSharedMemory::ReadWrite)) writeWord(mapping.data(), trayExitRequestOffset, 1);
	});
	// A fallback: if the request goes unnoticed, the loop ends with 99 after five seconds and the
	// test fails instead of hanging.
	QTimer::singleShot(5000, []() { QCoreApplication::exit(99); });
	EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
