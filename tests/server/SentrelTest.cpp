#include "SentrelFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/Wait.h"

namespace {

using ServerTest::SentrelTest;
using ServerTest::processEnded;

TEST_F(SentrelTest, ConsoleModeRestartsNucleonWithinASecond) {
	ZlTest::ChildProcess sentrel;
	// Taken before the launch, so the limit of one second also covers the start of Sentrel itself.
	auto launched = std::chrono::steady_clock::now();
	ASSERT_TRUE(startSentrel(sentrel, {"-s"}));
	int first = standIn(1, 5000);
	ASSERT_GT(first, 0) << output();
	EXPECT_LT(std::chrono::steady_clock::now() - launched, std::chrono::milliseconds(1000))
		<< "the first tick comes at once";

	ASSERT_EQ(0, ::kill(first, SIGKILL));
	auto killed = std::chrono::steady_clock::now();
	int second = standIn(2, 5000);
	ASSERT_GT(second, 0) << output();
	EXPECT_NE(first, second);
	EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(1500))
		<< "restarted at the next tick";
	EXPECT_TRUE(ZlTest::waitUntil([&] { return ServerTest::countOf(output(), "[Src\\main AgentServiceWathdog::onPoolTimerProc:92] createProcess agent") >= 2; }, 2000)) << output();
	// Two launches are logged but just one report of a missing process, so only one of the
	// launches is announced that way.
	EXPECT_EQ(1u, ServerTest::countOf(output(), "[Src\\main AgentServiceWathdog::onPoolTimerProc:86] Nucleon process not exists")) << output();

	ASSERT_TRUE(sentrel.signal(SIGTERM));
	int exitCode = -1;
	ASSERT_TRUE(sentrel.waitExit(5000, exitCode));
	EXPECT_EQ(0, exitCode);
	EXPECT_FALSE(processEnded(second)) << "Sentrel leaves the module host running";
}

struct ModeCase {
	std::string name;
	std::vector<std::string> arguments;
	bool console;
};

class SentrelModeTest : public SentrelTest, public ::testing::WithParamInterface<ModeCase> {};

// Outside the service layer the service mode's dispatcher refuses at once and Sentrel ends.
TEST_P(SentrelModeTest, FirstArgumentChoosesTheMode) {
	const ModeCase& c = GetParam();
	ZlTest::ChildProcess sentrel;
	ASSERT_TRUE(startSentrel(sentrel, c.arguments));
	int exitCode = -1;
	// Console mode runs until it is signalled, while the service mode ends by itself; without the
	// signal the wait below would time out.
	if (c.console) {
		EXPECT_GT(standIn(1, 5000), 0) << output();
		EXPECT_TRUE(sentrel.running());
		ASSERT_TRUE(sentrel.signal(SIGTERM));
	}
	ASSERT_TRUE(sentrel.waitExit(5000, exitCode));
	EXPECT_EQ(0, exitCode);
	if (!c.console) {
		EXPECT_TRUE(standIns().empty()) << "no watchdog without the service layer";
	}
}

INSTANTIATE_TEST_SUITE_P(Arguments, SentrelModeTest,
						 ::testing::Values(ModeCase{"LowerS", {"-s"}, true}, ModeCase{"UpperS", {"-S"}, true},
										   ModeCase{"OtherArgument", {"-x"}, false}, ModeCase{"NoArgument", {}, false}),
						 [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

}  // namespace
