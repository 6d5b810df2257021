/*
 * Crashes a helper process in a chosen way and judges from outside what it leaves behind: its exit
 * code, the report in the crash folder, and the flag file made by its callback. The first group
 * covers crashes in which the callback can finish, and also checks the report's name and contents.
 * The second group covers callbacks that block or meet a locked allocator, where the main point is
 * that the process still ends in time. In both, the helper must have exited before its files are
 * read.
 */
#include "LifecycleTestSupport.h"
#include "Plinth/CoreDump.h"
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

// A way to crash and the signal that the process must die by.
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
	// A death by signal reads as 128 plus its number; on Linux SIGSEGV is 11, so a segfault gives
	// 139.
	EXPECT_EQ(exitCode, 128 + param.signalNumber) << output;
	EXPECT_EQ(ZlTest::readTextFile(folder + "/callback.flag"), "dumped");

	std::vector<std::string> reports;
	// The helper passes the "Unit_" prefix; eight digits, six digits and the child's process id
	// follow. The id ties the report to this very crash.
	std::regex name("Unit_\\d{8}_\\d{6}_" + std::to_string(child.pid()) + "\\.crash");
	for (const auto& entry : std::filesystem::directory_iterator(folder)) {
		// regex_match needs the whole file name to fit, so callback.flag in the same folder is not
		// counted.
		if (std::regex_match(entry.path().filename().string(), name)) reports.push_back(entry.path().string());
	}
	ASSERT_EQ(reports.size(), 1u) << output;
	std::string report = ZlTest::readTextFile(reports[0]);
	EXPECT_NE(report.find("signal: " + std::to_string(param.signalNumber)), std::string::npos) << report;
	// Keeps the position so that the helper's name is searched for only from the backtrace on, not
	// in the lines before it.
	size_t backtrace = report.find("backtrace:\n");
	ASSERT_NE(backtrace, std::string::npos) << report;
	// Frames name the crashing program.
	EXPECT_NE(report.find("lifecycle_helper", backtrace), std::string::npos) << report;
	EXPECT_NE(report.find("end of report"), std::string::npos) << report;
	// The helper's output must also name the full path of the report.
	EXPECT_NE(output.find("crash report " + reports[0]), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(CoreDump, CoreDumpTest,
						 ::testing::Values(CrashCase{"Segfault", "segv", SIGSEGV}, CrashCase{"Abort", "abort", SIGABRT},
										   CrashCase{"FloatingPoint", "fpe", SIGFPE},
										   CrashCase{"StackOverflow", "stack", SIGSEGV},
										   CrashCase{"FaultOnAnotherThread", "thread", SIGSEGV}),
						 [](const ::testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

namespace {

// Here the signal that ends the helper may differ from the one that began the crash, and
// flagWritten tells whether the callback got as far as its file.
struct BoundedCase {
	const char* name;
	const char* kind;  // helper "crash" kind
	int signalNumber;  // the one that ends the helper
	bool flagWritten;
};

void PrintTo(const BoundedCase& value, std::ostream* out) { *out << value.name; }

class CoreDumpBoundedTest : public ::testing::TestWithParam<BoundedCase> {};

}  // namespace

// A crash handler that cannot finish still ends the process, a little after the time
// the report is given; a callback that only creates a flag file finishes even when the
// crash came inside the allocator with its lock held.
TEST_P(CoreDumpBoundedTest, EndsTheProcessWhateverTheCallbackMeetsInside) {
	const BoundedCase& param = GetParam();
	ZlTest::TempDir temp{"zl-lifecycle"};
	std::string folder = temp.file("Crash");
	std::string outputPath = temp.file("output.txt");
	ZlTest::ChildProcess child;
	ASSERT_TRUE(child.start(helperPath(), {"crash", param.kind, folder}, outputPath)) << child.error();
	int exitCode = -1;
	// The limit follows the library's own constant, with ten seconds on top for a slow machine, so
	// a changed report time needs no edit here.
	ASSERT_TRUE(child.waitExit(static_cast<int>(Public::Plinth::CoreDump::crashReportSeconds) * 1000 + 10000, exitCode))
		<< "the crashed process hangs: " << ZlTest::readTextFile(outputPath);
	EXPECT_EQ(exitCode, 128 + param.signalNumber) << ZlTest::readTextFile(outputPath);
	EXPECT_EQ(fileExists(folder + "/callback.flag"), param.flagWritten);
	// Looks for the closing line in each file of the folder. Finding it shows that the report was
	// complete even when the callback never finished.
	bool reported = false;
	for (const auto& entry : std::filesystem::directory_iterator(folder)) {
		if (ZlTest::readTextFile(entry.path().string()).find("end of report") != std::string::npos) reported = true;
	}
	EXPECT_TRUE(reported) << "the report comes before the callback";
}

// All three start with a memory fault. Where the callback gets stuck, SIGALRM ends the process and
// there is no flag; where it finishes, the process dies by the original SIGSEGV.
INSTANTIATE_TEST_SUITE_P(
	CoreDump, CoreDumpBoundedTest,
	::testing::Values(BoundedCase{"CallbackThatBlocks", "callback-blocks", SIGALRM, false},
					  BoundedCase{"FlagFileInsideTheAllocator", "allocator-flagfile", SIGSEGV, true},
					  BoundedCase{"AllocatingCallbackInsideTheAllocator", "allocator-save", SIGALRM, false}),
	[](const ::testing::TestParamInfo<BoundedCase>& info) { return info.param.name; });
