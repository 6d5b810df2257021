// A display controller without server: its wall window on a fake monitor, commands
// run through App::executeCommand. For the widget tests of the command table.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QList>
#include <QWidget>

#include "DexPlayWindowContainer/_PlayWindowContainer_OpenGL.h"
#include "Muralon/App.h"
#include "Muralon/Muralon.h"
#include "WidgetTestSupport.h"
#include "os/FakeDisplayMonitors.h"

class AppTestFixture : public ::testing::Test {
public:
	void SetUp() override {
		Zelmora::Os::setDisplayMonitors(std::make_shared<Zelmora::Os::FakeDisplayMonitors>(
			std::vector<Zelmora::Os::Monitor>{Zelmora::Os::FakeDisplayMonitors::monitor("DP-1", 0, 0, 1920, 1080)}));
		if (screenId.empty()) {
			const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
			screenId = std::string(test->test_suite_name()) + "." + test->name();
			for (char& c : screenId) {
				if (c == '/') c = '_';
			}
		}
		createInfo.virtualScreen = WidgetTest::screen(screenId, "Wall " + screenId, {WidgetTest::rect(0, 0, 800, 600)});
		app = std::make_shared<App>(createInfo, "Command Test Muralon");
		// Without a server system the window exists, but nothing is subscribed.
		EXPECT_TRUE(app->start(false, std::string()).error());
		ASSERT_TRUE(app->wallWindow());
		app->wallWindow()->setVirtualScreen(createInfo.virtualScreen);
		ASSERT_TRUE(WidgetTest::processUntil([&] { return container()->width() == 800 && container()->height() == 600; }));
	}
	void TearDown() override {
		app.reset();
		Zelmora::Os::setDisplayMonitors(nullptr);
	}

	_PlayWindowContainer_OpenGL* container() { return WidgetTest::containerOf(app->wallWindow()->containerWidget()); }
	QList<PlayWindowPane*> panes() { return container()->getAllPlayWindow(); }

	Public::Plinth::ErrorInfo run(int number, const Zelmora::Protocol::ZLPacket* body = nullptr,
								  const std::string& paneId = std::string()) {
		reply.reset();
		return app->executeCommand(WidgetTest::command(number, body, paneId), reply);
	}

	// n live panes of cameras 1..n.
	void addLivePanes(int n) {
		Zelmora::Protocol::ZLProtoMuralonLivePlayInfos live;
		for (int i = 1; i <= n; ++i) live.sources.push_back(WidgetTest::liveSource(i));
		ASSERT_FALSE(run(200, &live));
		ASSERT_EQ(panes().size(), n);
	}

	// Derived from the test's name unless set before SetUp.
	std::string screenId;
	Zelmora::Protocol::ZLProtoMuralonCreateInfo createInfo;
	std::shared_ptr<App> app;
	std::shared_ptr<Zelmora::Protocol::ZLPacket> reply;
};
