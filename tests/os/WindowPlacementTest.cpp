// Runs on an X display; ZL_SECOND_MONITOR_LEFT is the desktop x of a second monitor,
// or 0 when there is only one. ZL_SUITE names the suite after the display;
// ZL_QT_SCALE_FACTOR, when given, scales Qt's pixels against the desktop's.
#include "os/WindowPlacement.h"

#include <chrono>
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#ifndef ZL_QT_SCALE_FACTOR
#define ZL_QT_SCALE_FACTOR "1"
#endif

using namespace Zelmora::Os;

namespace {

// The X server answers through a nested display: under a loaded machine a map or a
// focus change can take seconds, and a generous deadline costs nothing when it comes.
bool processUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (!condition()) {
		if (std::chrono::steady_clock::now() >= deadline) return false;
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
	}
	return true;
}

class WindowPlacementFixture : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		static int argc = 1;
		static char name[] = "test_os_window_placement";
		static char* argv[] = {name, nullptr};
		::setenv("QT_SCALE_FACTOR", ZL_QT_SCALE_FACTOR, 1);
		if (QApplication::instance() == nullptr) application = new QApplication(argc, argv);
	}
	void SetUp() override {
		window.reset(new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint));
		ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
	}

	static QApplication* application;
	std::unique_ptr<QWidget> window;
	qreal ratio = 1;
};
QApplication* WindowPlacementFixture::application = nullptr;

class ZL_SUITE : public WindowPlacementFixture {};

PlacementRect rect(int left, int top, int right, int bottom) { return PlacementRect{left, top, right, bottom}; }

void expectRect(const PlacementRect& actual, const PlacementRect& expected) {
	EXPECT_EQ(actual.left, expected.left);
	EXPECT_EQ(actual.top, expected.top);
	EXPECT_EQ(actual.right, expected.right);
	EXPECT_EQ(actual.bottom, expected.bottom);
}

TEST_F(ZL_SUITE, AHiddenWindowReportsHidden) {
	WindowPlacement placement;
	ASSERT_TRUE(getWindowPlacement(window.get(), placement));
	EXPECT_EQ(placement.showCmd, SW_HIDE);
	EXPECT_FALSE(getWindowPlacement(nullptr, placement));
}

TEST_F(ZL_SUITE, TheNormalPositionIsKeptInDesktopPixels) {
	const int left = ZL_SECOND_MONITOR_LEFT;
	WindowPlacement placement;
	placement.showCmd = SW_SHOWNORMAL;
	placement.normalPosition = rect(left + 100, 50, left + 900, 650);
	ASSERT_TRUE(setWindowPlacement(window.get(), placement));
	ASSERT_TRUE(processUntil([&] { return window->isVisible() && window->windowHandle()->isExposed(); }));

	WindowPlacement read;
	ASSERT_TRUE(getWindowPlacement(window.get(), read));
	EXPECT_EQ(read.showCmd, SW_SHOWNORMAL);
	expectRect(read.normalPosition, placement.normalPosition);
	// Qt keeps device-independent pixels: the native size divided by the pixel ratio.
	EXPECT_DOUBLE_EQ(ratio, std::atof(ZL_QT_SCALE_FACTOR));
	EXPECT_EQ(window->width(), qRound(800 / ratio));
	EXPECT_EQ(window->height(), qRound(600 / ratio));
	EXPECT_EQ(QGuiApplication::screenAt(window->geometry().center())->geometry().left(), left);
}

TEST_F(ZL_SUITE, TopMostIsSwitchedOnAndOffAndTheWindowStaysShown) {
	ASSERT_TRUE(setTopMost(window.get(), true));
	EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	EXPECT_TRUE(window->isVisible());
	ASSERT_TRUE(setTopMost(window.get(), false));
	EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	EXPECT_TRUE(window->isVisible());
	EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint)) << "other flags are kept";
}

TEST_F(ZL_SUITE, BringingToTheForegroundShowsAndActivates) {
	ASSERT_TRUE(bringToForeground(window.get()));
	EXPECT_TRUE(window->isVisible());
	EXPECT_TRUE(processUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); }));
}

}  // namespace
