// Languages, the translator and the language-change notice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include "DexCommon/AuxGlobalSignalObject.h"
#include "DexCommon/GeneralLanguage.h"
#include "DexCommon/KvoTranslator.h"

namespace {

// Sets up an application, the language object and an installed translator for each test. The
// translator looks its texts up through the language object, so a switch takes effect with no new
// installation.
class LanguageTest : public ::testing::Test {
protected:
	void SetUp() override {
		// Static because QCoreApplication keeps a reference to argc and the argv pointer; both
		// must stay valid as long as the application lives.
		static int argc = 1;
		static char name[] = "LanguageTest";
		static char* argv[] = {name, nullptr};
		application.reset(new QCoreApplication(argc, argv));
		language.reset(new GeneralLanguage());
		// Owned by the language object, as the programs set it up.
		translator = new KvoTranslator(language.get());
		QCoreApplication::installTranslator(translator);
	}
	void TearDown() override {
		// The language object goes first and deletes the translator as its child. A translator
		// removes itself from the application when destroyed, so the application must still exist
		// then.
		language.reset();
		application.reset();
	}

	std::unique_ptr<QCoreApplication> application;
	std::unique_ptr<GeneralLanguage> language;
	// Not owned here; the pointer dangles once the language object is reset.
	KvoTranslator* translator = nullptr;
};

// Every text the programs show, in the context they translate it in.
struct ShownText {
	const char* context;
	const char* source;
};
// A text newly shown by the programs belongs in this table; the catalogue test then demands a
// translation of it in each tested language.
const ShownText shownTexts[] = {
	{"Zelmora::Muralon::SystemTray", "Start Muralon"},
	{"Zelmora::Muralon::SystemTray", "Stop Muralon"},
	{"Zelmora::Muralon::SystemTray", "Exit Tray"},
	{"Zelmora::Muralon::SystemTray", "Language"},
	{"QObject", "Service startup failed"},
	{"QObject", "Service started successfully"},
	{"QObject", "Service stopped successfully"},
	{"QObject", "Service stop failed"},
	{"QObject", "OpenGL is not supported on this computer.\nPlease check if the video card driver is installed"},
	{"QObject", "Protocol Error!"},
	{"Muralon", "Tour is paused during screen control."},
};

struct CatalogueCase {
	std::string name;
	unsigned index;
};

// Found by GoogleTest through argument-dependent lookup, so a failure names the language instead
// of dumping the bytes of the struct.
void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.name; }

class LanguageCatalogueTest : public LanguageTest, public ::testing::WithParamInterface<CatalogueCase> {};

TEST_P(LanguageCatalogueTest, EveryShownTextIsTranslated) {
	ASSERT_TRUE(language->switchLanguageByIndex(GetParam().index));
	for (const ShownText& text : shownTexts) {
		QString translated = QCoreApplication::translate(text.context, text.source);
		// The catalogue is asked directly as well, because QCoreApplication::translate hides a
		// missing entry by returning the source text.
		EXPECT_FALSE(language->translate(text.context, text.source, nullptr, -1).isEmpty())
			<< text.context << " / " << text.source;
		// A translation equal to the English source counts as missing too.
		EXPECT_NE(translated, QString::fromUtf8(text.source)) << text.context << " / " << text.source;
	}
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageCatalogueTest,
						 ::testing::Values(CatalogueCase{"SimplifiedChinese", 1}, CatalogueCase{"German", 2}),
						 [](const ::testing::TestParamInfo<CatalogueCase>& info) { return info.param.name; });

}  // namespace

TEST_F(LanguageTest, SwitchChangesTheTranslatedTextWithoutReinstalling) {
	const char* context = "Zelmora::Muralon::SystemTray";
	// Index 0 is the starting language, English, where the source text itself is the right answer.
	EXPECT_EQ(language->getCurrLanguageIndex(), 0u);
	EXPECT_EQ(QCoreApplication::translate(context, "Start Muralon"), "Start Muralon");

	ASSERT_TRUE(language->switchLanguageByIndex(2));
	EXPECT_EQ(QCoreApplication::translate(context, "Start Muralon"), "Muralon starten");
	EXPECT_EQ(language->getCurrLanguage(), "Deutsch");

	ASSERT_TRUE(language->switchLanguageByIndex(1));
	EXPECT_EQ(QCoreApplication::translate(context, "Start Muralon"), QString::fromUtf8("启动 Muralon"));

	// Going back to English must also drop the earlier catalogue, otherwise the Chinese text would
	// remain.
	ASSERT_TRUE(language->switchLanguageByIndex(0));
	EXPECT_EQ(QCoreApplication::translate(context, "Start Muralon"), "Start Muralon");
	EXPECT_EQ(language->getCurrLanguage(), "English");
}

TEST_F(LanguageTest, UnknownIndexChangesNothing) {
	ASSERT_TRUE(language->switchLanguageByIndex(2));
	// Valid indexes are 0 to 2, so 3 is the first one outside. The next value is the largest
	// unsigned one, which is also what -1 turns into when passed as unsigned.
	EXPECT_FALSE(language->switchLanguageByIndex(3));
	EXPECT_FALSE(language->switchLanguageByIndex(0xFFFFFFFFu));
	// A refused switch keeps both the index and the loaded texts, so the German translation still
	// answers.
	EXPECT_EQ(language->getCurrLanguageIndex(), 2u);
	EXPECT_EQ(QCoreApplication::translate("Muralon", "Tour is paused during screen control."),
			  "Die Tour ist während der Bildschirmsteuerung angehalten.");
}

TEST_F(LanguageTest, SupportedLanguagesAreListedInIndexOrder) {
	QStringList names = language->getSupportLanguages();
	ASSERT_EQ(names.size(), 3);
	EXPECT_EQ(names[0], "English");
	EXPECT_EQ(names[1], QString::fromUtf8("简体中文"));
	EXPECT_EQ(names[2], "Deutsch");
	EXPECT_EQ(language->languages()[2].code, "de");
}

TEST_F(LanguageTest, TextOfAnotherContextFallsBackToTheCommonCatalogue) {
	ASSERT_TRUE(language->switchLanguageByIndex(2));
	// The table above lists this text under "QObject", not "main_ui"; the lookup has to find it
	// although the context does not match.
	EXPECT_EQ(QCoreApplication::translate("main_ui", "Protocol Error!"), "Protokollfehler!");
	// A text in no catalogue comes back unchanged instead of empty.
	EXPECT_EQ(QCoreApplication::translate("main_ui", "not a known text"), "not a known text");
}

TEST_F(LanguageTest, BoundCallbackRunsOnItsContextThreadUntilTheContextGoes) {
	AuxGlobalSignalObject notices;
	std::atomic<int> plainRuns{0};
	std::atomic<int> contextRuns{0};
	std::atomic<bool> ranOnMainThread{false};
	QThread* mainThread = QThread::currentThread();
	// Bound without a context object, so it runs directly on whichever thread emits the signal.
	notices.bindingLanguage([&] { ++plainRuns; });
	// Created on this thread, which decides where the callback bound to it runs and, by its
	// lifetime, for how long.
	std::unique_ptr<QObject> context(new QObject());
	notices.bindingLanguage(
		[&] {
			++contextRuns;
			ranOnMainThread = QThread::currentThread() == mainThread;
		},
		context.get());

	emit notices.signalLanguageChanged({});
	EXPECT_EQ(plainRuns, 1);
	// Signal and context share a thread here, so the callback has already run when emit returns
	// and no event loop is needed.
	EXPECT_EQ(contextRuns, 1);

	// From another thread the context's callback is queued to the main thread.
	std::thread other([&] { emit notices.signalLanguageChanged({}); });
	other.join();
	// The unbound callback ran on the other thread before the join, while the bound one still
	// waits in this thread's event queue.
	EXPECT_EQ(plainRuns, 2);
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	while (contextRuns < 2 && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents();
	// Events are processed in a loop with a limit of five seconds, so a callback that is never
	// queued fails the test instead of hanging it.
	EXPECT_EQ(contextRuns, 2);
	EXPECT_TRUE(ranOnMainThread);

	// Destroying the context ends its connection; the next signal raises the plain count to 3 and
	// leaves the other at 2.
	context.reset();
	emit notices.signalLanguageChanged({});
	QCoreApplication::processEvents();
	EXPECT_EQ(contextRuns, 2);
	EXPECT_EQ(plainRuns, 3);
}
