#include "LifecycleTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

using namespace LifecycleTest;

namespace {

struct CrashCase {
	const char* name;
	const char* kind;  // helper "crash" kind
	int signalNumber;
};

void PrintTo(const CrashCase& value, std::ostream* out) { *out << value.name; }

class CoreDumpTest : public ::testing::TestWithParam<CrashCase> {};

}  // namespace

TEST_P(CoreDumpTest, WritesAReportCallsBackAndDiesByTheSignal) {
	const CrashCase& param = GetParam();
	ZlTest::TempDir temp{"zl-lifecycle"};
	std::string folder = temp.file("Client/Crash");
	std::string outputPath = temp.file("output.txt");
	ZlTest::ChildProcess child;
	ASSERT_TRUE(child.start(helperPath(), {"crash", param.kind, folder}, outputPath)) << child.error();
	int exitCode = -1;
	ASSERT_TRUE(child.waitExit(10000, exitCode)) << ZlTest::readTextFile(outputPath);
	std::string output = ZlTest::readTextFile(outputPath);
	EXPECT_EQ(exitCode, 128 + param.signalNumber) << output;
	EXPECT_EQ(ZlTest::readTextFile(folder + "/callback.flag"), "dumped");

	std::vector<std::string> reports;
	std::regex name("Unit_\\d{8}_\\d{6}_" + std::to_string(child.pid()) + "\\.crash");
	for (const auto& entry : std::filesystem::directory_iterator(folder)) {
		if (std::regex_match(entry.path().filename().string(), name)) reports.push_back(entry.path().string());
	}
	ASSERT_EQ(reports.size(), 1u) << output;
	std::string report = ZlTest::readTextFile(reports[0]);
	EXPECT_NE(report.find("signal: " + std::to_string(param.signalNumber)), std::string::npos) << report;
	size_t backtrace = report.find("backtrace:\n");
	ASSERT_NE(backtrace, std::string::npos) << report;
	// Frames name the crashing program.
	EXPECT_NE(report.find("lifecycle_helper", backtrace), std::string::npos) << report;
	EXPECT_NE(report.find("end of report"), std::string::npos) << report;
	EXPECT_NE(output.find("crash report " + reports[0]), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(CoreDump, CoreDumpTest,
						 ::testing::Values(CrashCase{"Segfault", "segv", SIGSEGV}, CrashCase{"Abort", "abort", SIGABRT},
										   CrashCase{"FloatingPoint", "fpe", SIGFPE},
										   CrashCase{"StackOverflow", "stack", SIGSEGV},
										   CrashCase{"FaultOnAnotherThread", "thread", SIGSEGV}),
						 [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });
