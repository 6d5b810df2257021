/*
 * Drives a Pallet subclass against a FakeDesktop, so that no real notification area is needed. The
 * test bodies run inside the pallet's message loop through runInLoop, which queues the body as a
 * zero-delay timer and quits the loop after it; checks inside the body see icon and menu in place,
 * checks after it see what the loop's end left behind. TestPallet records the hooks called on it,
 * FakeDesktop what was asked of the desktop, and the tests compare the two. Other programs are
 * played by the static Pallet functions, which reach a window by its name.
 */
#include "Pallet.h"

#include "FakeDesktop.h"
#include "NotifexEnvironment.h"
#include "PalletWindow.h"
#include "Plinth/StringEx.h"
#include "TraySupport.h"

#include <gtest/gtest.h>
#include <QLocalSocket>

#include <memory>
#include <string>
#include <vector>

using namespace Public::Plinth;

namespace {

PalletMenuItem command(int id, const std::wstring& text) {
	PalletMenuItem item;
	item.id = id;
	item.text = text;
	return item;
}

// Type 1 alone makes the item a separator; id and text keep their defaults.
PalletMenuItem separator() {
	PalletMenuItem item;
	item.type = 1;
	return item;
}

class TestPallet : public Pallet {
public:
	TestPallet(const std::wstring& name, const std::shared_ptr<PalletDesktop>& desktop) : Pallet(name, desktop) {}

	uint16_t iconId() override { return 7; }
	// Copies description at each build, so a test can replace description and see the change at
	// the next build but not before.
	void menuItems(std::vector<PalletMenuItem>& items) override {
		items = description;
		++menuBuilds;
	}
	void onCreated() override { ++created; }
	void onMenuRebuilt() override { ++rebuilt; }
	void onActivate() override { events.push_back("activate"); }
	void onLeftButtonDown() override { events.push_back("left"); }
	void onLeftButtonDoubleClick() override { events.push_back("double"); }
	void onRightButtonDown() override { events.push_back("right"); }
	// Also receives 0, for a popup that was closed without a choice.
	void onMenuClick(int id) override { clicks.push_back(id); }

	using Pallet::checkMenuItem;
	using Pallet::destroyMenu;
	using Pallet::enableMenuItem;
	using Pallet::showPopupMenu;

	std::vector<PalletMenuItem> description{command(1, L"One"), separator(),
											 [] {
												 // The submenu is given an id on purpose: 99 must
												 // neither show up in the built menu nor be accepted
												 // as a command.
												 PalletMenuItem sub = command(99, L"Sub");
												 sub.children = {command(2, L"Two"), separator(), command(3, L"Three")};
												 return sub;
											 }(),
											 command(4, L"Four")};
	int menuBuilds = 0;
	int created = 0;
	int rebuilt = 0;
	std::vector<std::string> events;
	std::vector<int> clicks;
};

class PalletTest : public ::testing::Test {
protected:
	// Fixture members are constructed before SetUp, so in the first test pallet_ is older than the
	// application. What counts is that the application exists before a test enters the loop.
	void SetUp() override { ensureApplication(); }

	// Declared first, so its folders and environment variables are in place before the pallet is
	// constructed and last until the pallet is gone.
	NotifexEnvironment environment_;
	std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
	TestPallet pallet_{L"Pallet Test Window", desktop_};
};

}  // namespace

TEST_F(PalletTest, CreationAddsIconAndBuildsMenuFromDescription) {
	// A failed ASSERT in the body returns from the lambda alone. runInLoop still quits the loop
	// afterwards, so a failure does not leave the test hanging.
	ASSERT_TRUE(runInLoop(pallet_, [this]() {
		EXPECT_EQ(desktop_->iconAdds(), 1);
		EXPECT_EQ(desktop_->iconId(), 7);
		EXPECT_EQ(desktop_->tip(), L"Pallet Test Window");
		EXPECT_EQ(pallet_.created, 1);

		std::vector<PalletMenuEntry> menu = pallet_.menuEntries();
		ASSERT_EQ(menu.size(), 4u);
		EXPECT_EQ(menu[0].id, 1);
		EXPECT_EQ(menu[0].text, L"One");
		EXPECT_EQ(menu[1].type, 1);
		// The submenu sits at its place; its own id is not a command.
		EXPECT_EQ(menu[2].text, L"Sub");
		EXPECT_EQ(menu[2].id, 0);
		ASSERT_EQ(menu[2].children.size(), 3u);
		EXPECT_EQ(menu[2].children[0].id, 2);
		EXPECT_EQ(menu[2].children[1].type, 1);
		EXPECT_EQ(menu[2].children[2].text, L"Three");
		EXPECT_EQ(menu[3].id, 4);

		// Ids 2 and 3 lie inside the submenu, so the lookup has to descend into children; 99 fails
		// because the submenu's id is no command.
		EXPECT_FALSE(pallet_.enableMenuItem(99, false));
		EXPECT_TRUE(pallet_.enableMenuItem(2, false));
		EXPECT_TRUE(pallet_.checkMenuItem(3, true));
		// menu is a copy, so the changes show only once the entries are read again.
		menu = pallet_.menuEntries();
		EXPECT_FALSE(menu[2].children[0].enabled);
		EXPECT_TRUE(menu[2].children[2].checked);
		EXPECT_TRUE(menu[0].enabled);
	}));
	// The loop's end took the icon away.
	EXPECT_FALSE(desktop_->iconShown());
}

TEST_F(PalletTest, PopupPassesChoiceOrZeroAndRebuildsDroppedMenu) {
	ASSERT_TRUE(runInLoop(pallet_, [this]() {
		// The choice serves one popup: the first answers 4, the second 0, and both answers reach
		// onMenuClick.
		desktop_->choose(4);
		pallet_.showPopupMenu();
		pallet_.showPopupMenu();
		EXPECT_EQ(pallet_.clicks, (std::vector<int>{4, 0}));
		EXPECT_EQ(pallet_.rebuilt, 0);

		pallet_.destroyMenu();
		EXPECT_TRUE(pallet_.menuEntries().empty());
		EXPECT_FALSE(pallet_.enableMenuItem(1, false));
		pallet_.description = {command(5, L"Five")};
		// With the menu destroyed, the popup has to build it again from the new description. It is
		// the third popup, hence index 2 below.
		pallet_.showPopupMenu();
		EXPECT_EQ(pallet_.rebuilt, 1);
		ASSERT_EQ(desktop_->popups().size(), 3u);
		ASSERT_EQ(desktop_->popups()[2].size(), 1u);
		EXPECT_EQ(desktop_->popups()[2][0].text, L"Five");
	}));
}

TEST_F(PalletTest, NotificationAreaRecreatedAddsIconAndMenuAgain) {
	ASSERT_TRUE(runInLoop(pallet_, [this]() {
		pallet_.handleMessage(PalletMessage_TaskbarCreated, 0);
		EXPECT_EQ(desktop_->iconAdds(), 2);
		EXPECT_EQ(pallet_.created, 2);
		EXPECT_EQ(pallet_.menuBuilds, 2);
		EXPECT_TRUE(desktop_->iconShown());
	}));
}

TEST_F(PalletTest, MouseNotificationsReachTheirOperations) {
	// Before the loop runs there is no window to handle the message: the answer is -1, and no
	// event is recorded, or the list below would have a fifth entry.
	EXPECT_EQ(pallet_.handleMessage(PalletMessage_User, PalletNotification_LeftButtonDown), -1);
	ASSERT_TRUE(runInLoop(pallet_, [this]() {
		// Five values give four events: 0x202, the Win32 left button up, reaches no handler, and
		// 0x464 arrives as activate.
		for (long lParam : {0x201L, 0x203L, 0x204L, 0x202L, 0x464L}) pallet_.handleMessage(PalletMessage_User, lParam);
		EXPECT_EQ(pallet_.events, (std::vector<std::string>{"left", "double", "right", "activate"}));
	}));
}

TEST_F(PalletTest, BalloonAndTipAreCutToTheirFields) {
	std::wstring longName(200, L'n');
	auto desktop = std::make_shared<FakeDesktop>();
	TestPallet pallet(longName, desktop);
	ASSERT_TRUE(runInLoop(pallet, [&]() {
		// The limits 127, 63 and 255 are the Win32 NOTIFYICONDATA text fields of 128, 64 and 256
		// characters less the terminating null.
		EXPECT_EQ(desktop->tip(), std::wstring(127, L'n'));
		EXPECT_TRUE(pallet.showBalloon(std::wstring(100, L't'), std::wstring(300, L'x') + L"end", 1000));
		EXPECT_TRUE(pallet.showBalloon(L"short", L"fits", 100));
	}));
	std::vector<Balloon> balloons = desktop->balloons();
	ASSERT_EQ(balloons.size(), 2u);
	EXPECT_EQ(balloons[0].title, std::wstring(63, L't'));
	EXPECT_EQ(balloons[0].text, std::wstring(255, L'x'));
	EXPECT_EQ(balloons[0].timeoutMs, 1000u);
	EXPECT_EQ(balloons[1].text, L"fits");
}

TEST_F(PalletTest, PeersPostActivateAndExitThroughTheWindow) {
	ASSERT_TRUE(runInLoop(pallet_, [this]() {
		EXPECT_TRUE(Pallet::findWindow(L"Pallet Test Window"));
		EXPECT_FALSE(Pallet::findWindow(L"No Such Window"));
		EXPECT_FALSE(Pallet::postMessage(L"No Such Window", PalletMessage_User, PalletNotification_Activate));

		// A line no peer sends is dropped, and the window goes on working.
		QLocalSocket stranger;
		// Connects to the window's socket directly, because postMessage could not send a malformed
		// line.
		stranger.connectToServer(QString::fromStdString(PalletWindow::pathOf("Pallet Test Window")));
		ASSERT_TRUE(stranger.waitForConnected(1000));
		stranger.write("please quit now\n");
		stranger.waitForBytesWritten(1000);

		EXPECT_TRUE(Pallet::postMessage(L"Pallet Test Window", PalletMessage_User, PalletNotification_Activate));
		// The body itself runs in a callback of the loop, so the posted message is handled only if
		// events are pumped here. Comparing the whole list also shows that the stranger's line
		// caused no event.
		EXPECT_TRUE(pumpUntil([this]() { return pallet_.events == std::vector<std::string>{"activate"}; }));

		EXPECT_TRUE(Pallet::postMessage(L"Pallet Test Window", PalletMessage_User, PalletNotification_Exit));
		// Exit goes through the desktop's endProcess. FakeDesktop notes the code instead of ending
		// the process, so the test can go on.
		EXPECT_TRUE(pumpUntil([this]() { return !desktop_->endCodes().empty(); }));
		EXPECT_EQ(desktop_->endCodes(), std::vector<int>{0});
		EXPECT_FALSE(desktop_->iconShown());
	}));
}

TEST_F(PalletTest, CloseFromAPeerEndsTheLoopAndFreesTheName) {
	ASSERT_TRUE(runInLoop(pallet_, [this]() {
		// Unlike the exit request, a close ends the loop without asking the desktop to end the
		// process, so endCodes stays empty.
		EXPECT_TRUE(Pallet::postMessage(L"Pallet Test Window", PalletMessage_Close, 0));
		EXPECT_TRUE(pumpUntil([this]() { return !desktop_->iconShown(); }));
	}));
	EXPECT_FALSE(Pallet::findWindow(L"Pallet Test Window"));
	EXPECT_TRUE(desktop_->endCodes().empty());
	// Another window takes the name at once.
	auto desktop = std::make_shared<FakeDesktop>();
	// pallet_ still exists at this point: the name is released by the end of the loop, not by the
	// destructor.
	TestPallet next(L"Pallet Test Window", desktop);
	EXPECT_TRUE(runInLoop(next, [&]() { EXPECT_TRUE(Pallet::findWindow(L"Pallet Test Window")); }));
}
