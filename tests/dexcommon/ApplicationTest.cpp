// The application object, and basic objects made before it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QStringList>

#include "DexCommon/Application.h"
#include "DexCommon/AuxGlobalSignalObject.h"
#include "DexCommon/ClientCommFun.h"
#include "DexCommon/ClientConfig.h"
#include "DexCommon/ClientDataBase.h"
#include "DexCommon/ClientPerformanceConfig.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/ObjectManager.h"
#include "DexCommon/PluginModule.h"

namespace {

// No display here: the widgets application runs on Qt's offscreen platform.
const bool offscreenPlatform = setenv("QT_QPA_PLATFORM", "offscreen", 0) == 0;

std::vector<std::string> qtMessages;

// Collects Qt's messages instead of printing them, so a test can prove that none was issued.
void captureQtMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
	qtMessages.push_back(message.toStdString());
}

}  // namespace

TEST(ApplicationTest, KeepsItsOwnCopyOfTheArguments) {
	// The variable is set during static initialisation, before any application object exists. An
	// already chosen platform is kept, because setenv is told not to overwrite, and that also
	// counts as success.
	ASSERT_TRUE(offscreenPlatform);
	std::unique_ptr<Application> application;
	{
		// The caller's count and vector are gone while the application lives on.
		int argc = 2;
		std::string program = "prog";
		std::string option = "-x";
		char* argv[] = {&program[0], &option[0], nullptr};
		application.reset(new Application(argc, argv));
		// The new text is no longer than the old, so it lands in the storage argv points to. An
		// application that kept only the pointers would now report "XXXX" and "YY".
		program.assign("XXXX");
		option.assign("YY");
		argc = 99;
	}
	EXPECT_EQ(QCoreApplication::arguments(), (QStringList{"prog", "-x"}));
	// Destroyed here so that the next test can create its own; Qt allows one application object at
	// a time.
	application.reset();
}

TEST(ApplicationTest, StartsFromACountOfZeroAndAVectorOfOnlyANullPointer) {
	char* argv[] = {nullptr};
	std::shared_ptr<Application> application = std::make_shared<Application>(0, argv);
	EXPECT_EQ(QCoreApplication::instance(), application.get());
	EXPECT_TRUE(QCoreApplication::arguments().isEmpty());
}

TEST(ApplicationTest, BasicObjectsMadeBeforeTheApplicationTouchNoWidgetsOrFonts) {
	// Precondition of the whole test: the objects below have to be constructed with no application
	// present.
	ASSERT_EQ(QCoreApplication::instance(), nullptr);
	qtMessages.clear();
	// The previous handler is put back before the result is checked, so later messages are printed
	// as usual.
	QtMessageHandler previous = qInstallMessageHandler(captureQtMessage);
	ObjectManager* manager = ObjectManager::instance();
	EXPECT_TRUE(manager->addBasicObject("ClientCommFun", new ClientCommFun()));
	EXPECT_TRUE(manager->addBasicObject("AuxGlobalSignalObject", new AuxGlobalSignalObject()));
	EXPECT_TRUE(manager->addBasicObject("ClientDataBase", new ClientDataBase()));
	EXPECT_TRUE(manager->addBasicObject("ClientConfig", new ClientConfig()));
	EXPECT_TRUE(manager->addBasicObject("ClientPerformanceConfig", new ClientPerformanceConfig()));
	EXPECT_TRUE(manager->addBasicObject("GeneralLanguage", new GeneralLanguage()));
	EXPECT_TRUE(manager->addBasicObject("PluginModule", new PluginModule()));
	qInstallMessageHandler(previous);
	// The streamed part is evaluated only when the check fails, so front() is never called on an
	// empty list.
	EXPECT_TRUE(qtMessages.empty()) << qtMessages.front();

	char* argv[] = {nullptr};
	{
		// Set-up and tear-down both happen inside this block, because the manager is shared by the
		// whole process and its objects must be gone before the application is.
		Application application(0, argv);
		EXPECT_TRUE(manager->initBasics());
		auto* language = dynamic_cast<GeneralLanguage*>(manager->getBasicObject("GeneralLanguage"));
		ASSERT_NE(language, nullptr);
		EXPECT_TRUE(language->switchLanguageByIndex(2));
		manager->unInitAll();
	}
}
