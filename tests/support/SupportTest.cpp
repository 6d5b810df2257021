// The test support itself: the broker fixture comes up, goes, comes back on its port
// and leaves nothing behind, takes a given port only when it is free; child programs end by their deadline.
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/LoopbackPort.h"
#include "ZlTestSupport/NatsServer.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

#include <gtest/gtest.h>

#include <chrono>

namespace ZlTest {
namespace {

TEST(NatsServerTest, StartsStopsAndRestartsOnTheSamePortAndLeavesNoChild) {
	// The list of started children only grows and other tests add to it, so this test looks only
	// at entries after this point.
	std::vector<int> before = ChildProcess::startedPids();
	int port = 0;
	{
		NatsServer server;
		ASSERT_TRUE(server.start()) << server.error();
		// Kept outside the block because the last probe runs after the server object is gone.
		port = server.port();
		EXPECT_TRUE(server.running());
		EXPECT_TRUE(LoopbackPort::probe(port, "INFO ", 2000));
		EXPECT_EQ(server.url(), "nats://127.0.0.1:" + std::to_string(port));

		ASSERT_TRUE(server.stop());
		EXPECT_FALSE(server.running());
		EXPECT_FALSE(LoopbackPort::probe(port, "INFO ", 200));

		ASSERT_TRUE(server.restart()) << server.error();
		EXPECT_EQ(server.port(), port);
		EXPECT_TRUE(LoopbackPort::probe(port, "INFO ", 2000));
	}  // still running here: the destructor ends it
	std::vector<int> started = ChildProcess::startedPids();
	// start() and restart() launch at least one child each; a retry on another port may add more.
	ASSERT_GE(started.size(), before.size() + 2);
	for (size_t i = before.size(); i < started.size(); ++i) EXPECT_FALSE(ChildProcess::exists(started[i])) << started[i];
	EXPECT_FALSE(LoopbackPort::probe(port, "INFO ", 200));
}

TEST(NatsServerTest, StartsOnAGivenPortAndRefusesItWhenTaken) {
	int port = LoopbackPort::pickFree();
	ASSERT_NE(port, 0);
	NatsServer server;
	ASSERT_TRUE(server.startOnPort(port)) << server.error();
	EXPECT_EQ(server.port(), port);
	EXPECT_TRUE(LoopbackPort::probe(port, "INFO ", 2000));

	NatsServer second;
	EXPECT_FALSE(second.startOnPort(port));
	EXPECT_NE(second.error().find("taken"), std::string::npos) << second.error();
	EXPECT_FALSE(second.running());
	EXPECT_TRUE(server.running()) << "the first one is left alone";
}

TEST(ChildProcessTest, RunProgramGivesExitCodeAndOutput) {
	std::string output;
	EXPECT_EQ(runProgram("sh", {"-c", "echo out; echo err >&2; exit 3"}, 5000, &output), 3);
	// Both streams go to the same file, so the lines appear in the order they were written.
	EXPECT_EQ(output, "out\nerr\n");
	EXPECT_EQ(runProgram("sh", {"-c", "echo \"$ZL_SUPPORT_VALUE\""}, 5000, &output, {{"ZL_SUPPORT_VALUE", "a b"}}), 0);
	EXPECT_EQ(output, "a b\n");
	EXPECT_EQ(runProgram("/nonexistent/program", {}, 5000, &output), -1);
}

TEST(ChildProcessTest, DeadlinesAndStopEndEvenAChildThatIgnoresTerm) {
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(runProgram("sleep", {"30"}, 200), -1);
	// Far above the 200 ms deadline to allow for slow machines, yet well below the 30 s the child
	// would sleep.
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

	TempDir dir;
	ChildProcess stubborn;
	// An ignored signal stays ignored across exec, and exec keeps the process id, so the sleep
	// itself is what stop() has to end. "ready" is printed only after the trap is set; signalling
	// earlier could end the shell by SIGTERM and give 143.
	ASSERT_TRUE(stubborn.start("sh", {"-c", "trap '' TERM; echo ready; exec sleep 30"}, dir.file("out"))) << stubborn.error();
	int pid = stubborn.pid();
	ASSERT_TRUE(waitUntil([&] { return readTextFile(dir.file("out")) == "ready\n"; }, 5000));
	// SIGTERM has no effect, so the kill after 200 ms decides the code: 128 + 9 = 137.
	EXPECT_EQ(stubborn.stop(SIGTERM, 200), 128 + SIGKILL);
	EXPECT_FALSE(ChildProcess::exists(pid));
}

}  // namespace
}  // namespace ZlTest
