/*
 * Drives the message box and the offline dialog while their blocking call is running.
 * whenModalShown is armed first, because error() and exec() do not return until the widget closes;
 * its timer then fires inside the nested event loop and hands the modal widget to the test's
 * function. That function looks up child widgets by object name, notes what is visible and clicks
 * a button or schedules done(), which lets the blocking call return. The noted values are compared
 * afterwards. The translation test needs no modal loop: it installs a translator, processes events
 * and reads the texts again.
 */
#include "DexCommWidgetPane/SystemOfflineDialog.h"
#include "DexCommWidgetPane/kvoMessageBox.h"

#include <functional>
#include <map>
#include <string>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "QtTestSupport.h"

namespace {

::testing::Environment* const qtEnvironment =
	::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment("offscreen"));

// Acts on the modal widget once it is up; the nested event loop of exec() runs it.
void whenModalShown(const std::function<void(QWidget*)>& act) {
	// Both objects live on the heap because this function returns before the modal loop starts;
	// the lambda below disposes of them.
	QTimer* poll = new QTimer;
	QElapsedTimer* clock = new QElapsedTimer;
	clock->start();
	QObject::connect(poll, &QTimer::timeout, [poll, clock, act]() {
		QWidget* modal = QApplication::activeModalWidget();
		// After 5000 ms the function is called even without a modal widget, with a null pointer,
		// so a caller has to check for null before using it.
		if (modal == nullptr && clock->elapsed() < 5000) return;
		// Stopped before act runs, so that an event loop started by act cannot fire the poll a
		// second time. The timer goes through deleteLater because deleting it here would destroy
		// the lambda that is still executing.
		poll->stop();
		poll->deleteLater();
		delete clock;
		act(modal);
	});
	poll->start(10);
}

// Finds a descendant by its object name. A null parent gives null, and so does a name or type that
// does not match.
template <typename T>
T* child(QWidget* parent, const char* name) {
	return parent == nullptr ? nullptr : parent->findChild<T*>(QString::fromLatin1(name));
}

TEST(kvoMessageBox, ErrorIsModalShowsTheTextAndReturnsWhenClosed) {
	QString seenText;
	bool seenModal = false;
	bool secondShown = true;
	bool doNotAskShown = true;
	// Capturing locals by reference works because error() blocks in this same scope until the box
	// is closed.
	whenModalShown([&](QWidget* box) {
		ASSERT_NE(box, nullptr);
		seenModal = box->isModal() && qobject_cast<kvoMessageBox*>(box) != nullptr;
		// Read while the box is up: isVisible() would be false for each child once the box has
		// closed.
		seenText = child<QLabel>(box, "label_text")->text();
		secondShown = child<QLabel>(box, "label_secondText")->isVisible();
		doNotAskShown = child<QCheckBox>(box, "checkBox_doNotAsk")->isVisible();
		child<QPushButton>(box, "pushButton_ok")->click();
	});
	int result = kvoMessageBox::error(nullptr, QStringLiteral("Protocol Error!"), 1, QString(),
		kvoMessageBox::defuleDoNotAskMeTips, false);
	// The click on the OK button comes back as 1, the same value that was passed as the button
	// set.
	EXPECT_EQ(result, 1);
	EXPECT_TRUE(seenModal);
	EXPECT_EQ(seenText, QStringLiteral("Protocol Error!"));
	EXPECT_FALSE(secondShown);
	EXPECT_FALSE(doNotAskShown);
	EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(kvoMessageBox, ShowsSecondTextAndCheckBoxWhenAsked) {
	QString second;
	QString doNotAsk;
	bool cancelShown = false;
	whenModalShown([&](QWidget* box) {
		ASSERT_NE(box, nullptr);
		// With a non-empty second text and the last argument true, both the label and the check
		// box are expected to show, unlike in the test above.
		second = child<QLabel>(box, "label_secondText")->text();
		QCheckBox* check = child<QCheckBox>(box, "checkBox_doNotAsk");
		doNotAsk = check->isVisible() ? check->text() : QString();
		cancelShown = child<QPushButton>(box, "pushButton_cancel")->isVisible();
		child<QPushButton>(box, "pushButton_cancel")->click();
	});
	int result = kvoMessageBox::error(nullptr, QStringLiteral("text"), kvoMessageBox::Button_Ok | kvoMessageBox::Button_Cancel,
		QStringLiteral("details"), kvoMessageBox::defuleDoNotAskMeTips, true);
	// Cancel is reported as 0, which keeps it distinct from the 1 returned for OK.
	EXPECT_EQ(result, 0);
	EXPECT_EQ(second, QStringLiteral("details"));
	EXPECT_EQ(doNotAsk, QString::fromLatin1(kvoMessageBox::defuleDoNotAskMeTips));
	EXPECT_TRUE(cancelShown);
}

TEST(WidgetPaneTranslation, TextsFollowTheInstalledLanguage) {
	FakeTranslator translator;
	// Keys are the translation context and the source text, joined by a bar.
	translator.texts["kvoMessageBox|Do not ask me again"] = QStringLiteral("Nicht mehr fragen");
	translator.texts["SystemOfflineDialog|The server is offline. Reconnecting..."] = QStringLiteral("Server offline");
	translator.texts["SystemOfflineDialog|Log out"] = QStringLiteral("Abmelden");

	SystemOfflineDialog dialog(nullptr);
	// Kept so that the end of the test can check that removing the translator brings back this
	// very text.
	QString before = child<QLabel>(&dialog, "label_offlineMessage")->text();
	QCoreApplication::installTranslator(&translator);
	// Installing a translator posts a LanguageChange event to the top-level widgets; it has to be
	// delivered before the dialog can show new texts.
	QCoreApplication::processEvents();
	EXPECT_EQ(child<QLabel>(&dialog, "label_offlineMessage")->text(), QStringLiteral("Server offline"));
	EXPECT_EQ(child<QPushButton>(&dialog, "pushButton_logout")->text(), QStringLiteral("Abmelden"));

	// Built while the translator is installed. The constant passed in is the untranslated source
	// text, and the check box shows its translation.
	kvoMessageBox box(nullptr, QStringLiteral("t"), 1, QString(), kvoMessageBox::defuleDoNotAskMeTips, true);
	EXPECT_EQ(child<QCheckBox>(&box, "checkBox_doNotAsk")->text(), QStringLiteral("Nicht mehr fragen"));

	QCoreApplication::removeTranslator(&translator);
	QCoreApplication::processEvents();
	EXPECT_EQ(child<QLabel>(&dialog, "label_offlineMessage")->text(), before);
}

TEST(SystemOfflineDialog, ShowsProjectNameAndEndsFromALaterCallback) {
	SystemOfflineDialog dialog(nullptr);
	dialog.setProjectName(QStringLiteral("Muralon"));
	dialog.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	dialog.setLogoutButtonVisible(false);
	// The dialog is not modal until exec() makes it so, which is why the poll cannot find it
	// earlier.
	EXPECT_TRUE(dialog.isModal() == false);
	QString shownName;
	bool logoutShown = true;
	bool sawDialog = false;
	whenModalShown([&](QWidget* modal) {
		sawDialog = modal == &dialog;
		shownName = child<QLabel>(modal, "label_projectName")->text();
		logoutShown = child<QPushButton>(modal, "pushButton_logout")->isVisible();
		// As a later login result would: done(0) ends the nested loop.
		QTimer::singleShot(20, &dialog, [&dialog]() { dialog.done(0); });
	});
	// exec() returns the value given to done(), here 0, and done() also hides the dialog, as
	// checked below.
	EXPECT_EQ(dialog.exec(), 0);
	EXPECT_TRUE(sawDialog);
	EXPECT_EQ(shownName, QStringLiteral("Muralon"));
	EXPECT_EQ(dialog.projectName(), QStringLiteral("Muralon"));
	EXPECT_FALSE(logoutShown);
	EXPECT_FALSE(dialog.isVisible());
}

TEST(SystemOfflineDialog, LogoutButtonEndsTheDialog) {
	SystemOfflineDialog dialog(nullptr);
	whenModalShown([](QWidget* modal) {
		ASSERT_NE(modal, nullptr);
		QPushButton* logout = child<QPushButton>(modal, "pushButton_logout");
		ASSERT_TRUE(logout->isVisible());
		logout->click();
	});
	// The button ends exec() with its own result code, so a caller can tell a logout from the
	// done(0) of the test above.
	EXPECT_EQ(dialog.exec(), SystemOfflineDialog::LogoutResult);
}

}  // namespace
