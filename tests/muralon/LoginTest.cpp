/*
 * Drives login results and wall detail messages through the fixture's app object and checks the
 * offline dialog and the wall's position. A failed login blocks inside the dialog's own event
 * loop, so both dialog tests first queue a single-shot timer that acts from within that loop and
 * ends it with a successful result. The detail tests are direct calls followed by a read of the
 * container's window placement.
 */
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "AppTestFixture.h"
#include "DexCommWidgetPane/SystemOfflineDialog.h"
#include "os/WindowPlacement.h"

using namespace Zelmora::Protocol;
using namespace WidgetTest;
using Public::Plinth::ErrorInfo;

namespace {

QList<SystemOfflineDialog*> visibleDialogs() {
	QList<SystemOfflineDialog*> dialogs;
	for (QWidget* widget : QApplication::allWidgets()) {
		SystemOfflineDialog* dialog = qobject_cast<SystemOfflineDialog*>(widget);
		// allWidgets also returns hidden widgets, so the visibility check keeps a closed but not
		// yet deleted dialog out of the count.
		if (dialog != nullptr && dialog->isVisible()) dialogs.append(dialog);
	}
	return dialogs;
}

using LoginTest = AppTestFixture;

TEST_F(LoginTest, FailuresShowOneOfflineDialogAndASuccessClosesIt) {
	// These starting values differ from the expected ones, so a timer that does not fire fails the
	// checks below instead of passing unnoticed.
	int dialogsWhileOffline = -1;
	int dialogsAfterSecondFailure = -1;
	int finishedWith = -100;
	bool parentedToWall = false;
	QTimer::singleShot(100, [&] {
		QList<SystemOfflineDialog*> shown = visibleDialogs();
		dialogsWhileOffline = shown.size();
		if (shown.isEmpty()) return;
		SystemOfflineDialog* dialog = shown.front();
		parentedToWall = dialog->parentWidget() == container();
		EXPECT_EQ(dialog->projectName(), QString("Muralon"));
		EXPECT_TRUE(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
		QObject::connect(dialog, &QDialog::finished, [&](int result) { finishedWith = result; });
		// A second failure while the dialog is up adds nothing.
		app->onLoginResult(ErrorInfo(-1011), ZLProtoLoginResponse());
		dialogsAfterSecondFailure = visibleDialogs().size();
		app->onLoginResult(ErrorInfo(), ZLProtoLoginResponse());
	});
	// Runs the dialog's own event loop until the success ends it.
	app->onLoginResult(ErrorInfo(-1011), ZLProtoLoginResponse());
	EXPECT_EQ(dialogsWhileOffline, 1);
	EXPECT_EQ(dialogsAfterSecondFailure, 1);
	EXPECT_TRUE(parentedToWall) << "the wall was visible";
	EXPECT_EQ(finishedWith, 0);
	EXPECT_TRUE(visibleDialogs().isEmpty());
}

TEST_F(LoginTest, WallCommandsRunWhileTheOfflineDialogIsUp) {
	ZLProtoMuralonLivePlayInfos live;
	live.sources = {liveSource(4)};
	std::shared_ptr<RecordingConnection> connection = std::make_shared<RecordingConnection>();
	QTimer::singleShot(100, [&] {
		// The join holds the GUI thread until the handler returns, so a handler that waited for
		// the GUI thread would hang here.
		std::thread worker([&] { app->onMQControlCmd(request(command(200, &live), "during", connection)); });
		worker.join();
		// Gives the dialog's loop 200 ms to run work the command queued before the success ends
		// it.
		QTimer::singleShot(200, [&] { app->onLoginResult(ErrorInfo(), ZLProtoLoginResponse()); });
	});
	app->onLoginResult(ErrorInfo(-1011), ZLProtoLoginResponse());
	EXPECT_EQ(connection->replies().size(), 1u);
	EXPECT_EQ(panes().size(), 1);
}

TEST_F(LoginTest, DetailsNamingThisScreenMoveTheWall) {
	ZLProtoMuralonDetails details;
	details.details.resize(2);
	// The matching id sits in the second entry, so the lookup has to go past a foreign screen.
	details.details[0].info.screens.screens.push_back(screen("other", "Other", {rect(0, 0, 100, 100)}));
	details.details[1].info.screens.screens.push_back(screen(screenId, "Moved", {rect(200, 100, 1000, 700)}));
	app->onMuralonChanged(details);
	Zelmora::Os::WindowPlacement placement;
	Zelmora::Os::getWindowPlacement(container(), placement);
	EXPECT_EQ(placement.normalPosition.left, 200);
	EXPECT_EQ(placement.normalPosition.top, 100);
	EXPECT_EQ(placement.normalPosition.right, 1000);
	EXPECT_EQ(placement.normalPosition.bottom, 700);
}

TEST_F(LoginTest, DetailsWithoutThisScreenChangeNothing) {
	ZLProtoMuralonDetails details;
	details.details.resize(1);
	// The id merely extends this screen's id, so a prefix match would wrongly move the wall.
	details.details[0].info.screens.screens.push_back(screen(screenId + "x", "Other", {rect(200, 100, 1000, 700)}));
	app->onMuralonChanged(details);
	Zelmora::Os::WindowPlacement placement;
	Zelmora::Os::getWindowPlacement(container(), placement);
	EXPECT_EQ(placement.normalPosition.left, 0);
	EXPECT_EQ(placement.normalPosition.right, 800);
}

}  // namespace
