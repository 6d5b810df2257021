#include "LifecycleTestSupport.h"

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
	TempFolder temp;
	std::string folder = temp / "Client/Crash";
	ChildOptions options;
	options.captureOutput = true;
	Child child({"crash", param.kind, folder}, options);
	ASSERT_TRUE(child.wait(10000)) << child.output();
	EXPECT_TRUE(child.killedBy(param.signalNumber)) << child.describeStatus() << "\n" << child.output();
	EXPECT_EQ(readFile(folder + "/callback.flag"), "dumped");

	std::vector<std::string> reports;
	std::regex name("Unit_\\d{8}_\\d{6}_" + std::to_string(child.pid()) + "\\.crash");
	for (const auto& entry : std::filesystem::directory_iterator(folder)) {
		if (std::regex_match(entry.path().filename().string(), name)) reports.push_back(entry.path().string());
	}
	ASSERT_EQ(reports.size(), 1u) << child.output();
	std::string report = readFile(reports[0]);
	EXPECT_NE(report.find("signal: " + std::to_string(param.signalNumber)), std::string::npos) << report;
	size_t backtrace = report.find("backtrace:\n");
	ASSERT_NE(backtrace, std::string::npos) << report;
	// Frames name the crashing program.
	EXPECT_NE(report.find("lifecycle_helper", backtrace), std::string::npos) << report;
	EXPECT_NE(report.find("end of report"), std::string::npos) << report;
	EXPECT_NE(child.output().find("crash report " + reports[0]), std::string::npos) << child.output();
}

INSTANTIATE_TEST_SUITE_P(CoreDump, CoreDumpTest,
						 ::testing::Values(CrashCase{"Segfault", "segv", SIGSEGV}, CrashCase{"Abort", "abort", SIGABRT},
										   CrashCase{"FloatingPoint", "fpe", SIGFPE},
										   CrashCase{"StackOverflow", "stack", SIGSEGV},
										   CrashCase{"FaultOnAnotherThread", "thread", SIGSEGV}),
						 [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });
