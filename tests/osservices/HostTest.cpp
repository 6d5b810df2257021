/*
 * Checks the machine id, basic system facts and the millisecond clock on the Linux machine that
 * runs the tests, using patterns and bounds where values vary.
 */
#include "Plinth/Host.h"
#include "Plinth/Thread.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "Base/SystemTime.h"

using namespace Public::Plinth;

TEST(Host, MachineIdIsStableAndFromTheSystem) {
	std::string id = Host::getMachineID();
	ASSERT_FALSE(id.empty());
	EXPECT_EQ(Host::getMachineID(), id);
	std::ifstream file("/etc/machine-id");
	std::string expected;
	// The comparison is skipped if the file is absent or starts with an empty line; the format
	// check below still applies.
	if (std::getline(file, expected) && !expected.empty()) {
		EXPECT_EQ(id, expected);
	}
	EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{32}$"))) << id;
}

TEST(Host, SystemFacts) {
	EXPECT_FALSE(Host::getHostName().empty());
	std::string system = Host::getSystemVerAndBits();
	EXPECT_TRUE(std::regex_match(system, std::regex("^Linux [0-9]+\\.[0-9]+ (32|64)bit$"))) << system;
	EXPECT_EQ(Host::getSoftwareSystemBits(), static_cast<int>(sizeof(void*) * 8));
	EXPECT_EQ(Host::getSoftwareSystemType(), Host::SoftwareSystemType_Linux);
	EXPECT_GE(Host::getProcessorNum(), 1);
}

TEST(Time, MonotonicMillisecondsFollowSleep) {
	uint64_t before = Time::getCurrentMilliSecond();
	Thread::sleep(30);
	uint64_t after = Time::getCurrentMilliSecond();
	EXPECT_GE(after - before, 30u);
	// Loose enough for a busy machine, yet it catches a wrong unit: 30 ms counted in microseconds
	// would be 30000.
	EXPECT_LT(after - before, 5000u);
}
