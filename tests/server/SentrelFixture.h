// The watchdog's test fixture: Sentrel in a folder of its own, beside a stand-in module host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/LoopbackPort.h"
#include "ZlTestSupport/Wait.h"

namespace ServerTest {

// The stand-in records each start's pid.
class SentrelTest : public ::testing::Test {
protected:
	void SetUp() override {
		ASSERT_TRUE(install_.install(ZL_SENTREL, "Sentrel"));
		ASSERT_TRUE(install_.install(ZL_NUCLEON_STANDIN, "Nucleon"));
	}

	// Whatever of the copies still runs (stand-ins, hosts, a service) goes before the folder does.
	void TearDown() override { killProgramsIn(install_.app()); }

	std::vector<int> standIns() const { return numbersAfter(install_.recordText(), "pid "); }

	// Waits for the stand-in number count (1 = the first) and returns its pid, 0 on time-out.
	int standIn(size_t count, int timeoutMs) {
		std::vector<int> pids;
		ZlTest::waitUntil(
			[&] {
				pids = standIns();
				return pids.size() >= count;
			},
			timeoutMs);
		return pids.size() >= count ? pids[count - 1] : 0;
	}

	std::string output() const { return ZlTest::readTextFile(install_.app() + "/output.txt"); }

	bool startSentrel(ZlTest::ChildProcess& sentrel, const std::vector<std::string>& arguments) {
		bool started = sentrel.start(install_.app() + "/Sentrel", arguments, install_.app() + "/output.txt", install_.environment());
		EXPECT_TRUE(started) << sentrel.error();
		return started;
	}

	ServerTest::Installation install_{ZlTest::LoopbackPort::pickFree()};
};

}  // namespace ServerTest
