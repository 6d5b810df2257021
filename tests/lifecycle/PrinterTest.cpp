/*
 * Follows log lines from a printf-like format and its values to a finished line, a saved file and
 * the standard error of a process. The saved-log tests start a log in a temporary folder, print,
 * and call uninit before they read the file, because they count on uninit to have written out what
 * was queued. The log is shared by the whole process, so each of these tests must end it before
 * the next begins. The last two tests run the helper program instead, since they examine what
 * happens at process exit and when nobody reads standard error.
 */
#include "Plinth/Printer.h"

#include "Base/Log.h"
#include "LifecycleTestSupport.h"
#include "LogFormat_p.h"
#include "Plinth/PlinthSystem.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace LifecycleTest;
using namespace Public::Plinth;

namespace {

struct FormatCase {
	const char* name;
	const char* format;
	std::vector<Value> arguments;  // after the format, which printer's vector repeats first
	std::string expected;
};

void PrintTo(const FormatCase& value, std::ostream* out) { *out << value.name; }

class LogFormatTest : public ::testing::TestWithParam<FormatCase> {};

// The error_code form gives an empty list for a missing folder instead of throwing, so the
// caller's size check fails cleanly. Subfolders are listed too, but not entered.
std::vector<std::string> filesIn(const std::string& folder) {
	std::vector<std::string> files;
	std::error_code error;
	for (const auto& entry : std::filesystem::directory_iterator(folder, error)) files.push_back(entry.path().string());
	return files;
}

// Text after the last newline is left out: "a\nb" gives just "a". A line cut off in the middle is
// therefore missing from the count.
std::vector<std::string> linesOf(const std::string& text) {
	std::vector<std::string> lines;
	size_t start = 0;
	for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
		lines.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return lines;
}

}  // namespace

TEST_P(LogFormatTest, FillsConversionsFromTheValues) {
	const FormatCase& param = GetParam();
	std::vector<Value> values{Value(param.format)};
	values.insert(values.end(), param.arguments.begin(), param.arguments.end());
	// values[0] is the format itself, so filling starts at index 1. For "%d" with 7 the vector is
	// {"%d", 7}; starting at 0 would feed the format to its own first conversion.
	EXPECT_EQ(formatLogMessage(param.format, values, 1), param.expected);
}

// Without a length modifier integers are 32 bits wide, so %u of -1 gives 4294967295, while %lu
// keeps 64 bits. %n uses up a value and prints nothing: "a%nb%d" with 5 and 6 gives "ab6". An
// unknown %y stays in the text and uses none, so the 7 goes to the %d after it. A huge width is
// held to 1024, here 1023 blanks and the digit. Flags that mean nothing for text are dropped, so
// %05s pads with blanks.
INSTANTIATE_TEST_SUITE_P(
	Printer, LogFormatTest,
	::testing::Values(
		FormatCase{"PlainText", "protocol parse fail!", {}, "protocol parse fail!"},
		FormatCase{"StringAndInt", "%s %d load dll %s error", {Value("Src\\main"), Value(73), Value("tarn")},
				   "Src\\main 73 load dll tarn error"},
		FormatCase{"Percent", "100%% done", {}, "100% done"},
		FormatCase{"MissingValuesPrintNothing", "a %s b %d c", {Value("x")}, "a x b  c"},
		FormatCase{"ExtraValuesIgnored", "%d", {Value(1), Value(2), Value(3)}, "1"},
		FormatCase{"NoValuesAtAll", "%s|%d|%f", {}, "||"},
		FormatCase{"IntAsString", "%s", {Value(7)}, "7"},
		FormatCase{"TextAsInt", "%d", {Value("12")}, "12"},
		FormatCase{"UnsignedOfNegative", "%u", {Value(-1)}, "4294967295"},
		FormatCase{"LongUnsigned", "%lu", {Value(18446744073709551615ull)}, "18446744073709551615"},
		FormatCase{"LongSigned", "%ld", {Value(-9000000000ll)}, "-9000000000"},
		FormatCase{"Hex", "%x %X %08x", {Value(255), Value(255), Value(255)}, "ff FF 000000ff"},
		FormatCase{"Float", "%5.2f|%.1f", {Value(3.14159), Value(2)}, " 3.14|2.0"},
		FormatCase{"WidthAndPrecisionOnText", "%-5s|%.2s|%5s", {Value("ab"), Value("abcdef"), Value("x")}, "ab   |ab|    x"},
		FormatCase{"StarWidth", "%*d", {Value(5), Value(42)}, "   42"},
		FormatCase{"Character", "%c%c", {Value(65), Value("Bee")}, "AB"},
		FormatCase{"TrailingPercent", "50%", {Value(1)}, "50%"},
		FormatCase{"UnfinishedConversion", "x %-", {Value(1)}, "x %-"},
		FormatCase{"UnknownConversionKeptAndTakesNoValue", "%y %d", {Value(7)}, "%y 7"},
		FormatCase{"NWritesNothing", "a%nb%d", {Value(5), Value(6)}, "ab6"},
		FormatCase{"HugeWidthIsBounded", "%99999999999999999999d|", {Value(1)}, std::string(1023, ' ') + "1|"},
		FormatCase{"UndefinedFlagsDropped", "%#s|%05s", {Value("a"), Value("b")}, "a|    b"}),
	[](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST(Printer, LineHasTimeLevelSourceFunctionLineAndMessageOnOneLine) {
	// The newline and the control byte inside the message must come out as visible escapes; a raw
	// newline would split one message into two lines of the file.
	LogLine line = formatLogLine(2, "Src\\main", "main", 73, "first\nsecond\x01");
	std::regex shape(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[ERROR\] \[Src\\main main:73\] first\\nsecond\\x01\n$)");
	EXPECT_TRUE(std::regex_match(line.text, shape)) << line.text;
	EXPECT_GT(line.day, 20000101);
	// A level without a name is printed by its number rather than dropped.
	EXPECT_NE(formatLogLine(9, "f", "g", 1, "m").text.find("[LEVEL9]"), std::string::npos);
}

class SavedLogTest : public ::testing::Test {
protected:
	// Also covers tests that stop early on a failed assertion. It runs before temp is destroyed,
	// so the log is ended before its folder goes. After a test that has already called uninit this
	// is a second call, which must do no harm.
	void TearDown() override { PlinthSystem::uninit(); }
	ZlTest::TempDir temp{"zl-lifecycle"};
};

TEST_F(SavedLogTest, SavesLinesUpToTheLevelInAFileNamedAfterTheName) {
	std::string folder = temp.file("ProgramData/Zelmora/Server");
	// None of the folder's parents exist yet, so starting has to create the whole path. Level 4
	// lets INFO and ERROR through and holds back TRACE, which leaves two of the three lines below.
	ASSERT_TRUE(PlinthSystem::startSaveLog("Nucleon", folder, 4, "log"));
	EXPECT_EQ(PlinthSystem::getlogPath(), folder);
	logPrint(LOG_Level_INFO, "Src\\main", "main", 139, "start server version %s", "1.5.0.0");
	logPrint(LOG_Level_ERROR, "Src\\main", "main", 86, "%s %d %d", "x", 1, 2);
	logPrint(LOG_Level_TRACE, "Src\\main", "main", 1, "not saved at level 4");
	PlinthSystem::uninit();
	EXPECT_EQ(PlinthSystem::getlogPath(), "");

	std::vector<std::string> files = filesIn(folder);
	ASSERT_EQ(files.size(), 1u);
	EXPECT_TRUE(std::regex_match(std::filesystem::path(files[0]).filename().string(), std::regex(R"(Nucleon_\d{8}\.log)")))
		<< files[0];
	std::vector<std::string> lines = linesOf(ZlTest::readTextFile(files[0]));
	ASSERT_EQ(lines.size(), 2u) << ZlTest::readTextFile(files[0]);
	EXPECT_NE(lines[0].find("[INFO] [Src\\main main:139] start server version 1.5.0.0"), std::string::npos) << lines[0];
	EXPECT_NE(lines[1].find("[ERROR] [Src\\main main:86] x 1 2"), std::string::npos) << lines[1];
}

TEST_F(SavedLogTest, EmptyDirectoryMeansLogBesideTheCurrentDirectory) {
	std::filesystem::path before = std::filesystem::current_path();
	std::filesystem::current_path(temp.path());
	bool started = PlinthSystem::startSaveLog("Extegra_Tarn", "", 6, "log");
	// Restored before the assertion, so that a failed start cannot leave later tests in a folder
	// that is about to be removed.
	std::filesystem::current_path(before);
	ASSERT_TRUE(started);
	// The folder is settled when the log starts: the current directory has changed back by now,
	// and the line must still land under temp.
	EXPECT_EQ(PlinthSystem::getlogPath(), temp.file("log"));
	logPrint(LOG_Level_ERROR, "Src\\main", "main", 1, "saved");
	PlinthSystem::uninit();
	EXPECT_EQ(filesIn(temp.file("log")).size(), 1u);
}

TEST_F(SavedLogTest, NameCannotLeaveTheFolder) {
	std::string folder = temp.file("logs");
	ASSERT_TRUE(PlinthSystem::startSaveLog("../outside", folder, 6, "log"));
	logPrint(LOG_Level_ERROR, "Src\\main", "main", 1, "inside");
	PlinthSystem::uninit();
	EXPECT_EQ(filesIn(folder).size(), 1u);
	// Had the name been used as it stands, its file would lie beside the logs folder and be a
	// second entry here.
	EXPECT_EQ(filesIn(temp.path()).size(), 1u) << "only the logs folder itself";
}

TEST_F(SavedLogTest, FolderThatCannotBeCreatedIsReported) {
	// A regular file in the place of a parent folder makes creation fail even for root, which
	// missing permissions would not.
	std::string blocker = temp.file("file");
	{ std::ofstream(blocker) << "x"; }
	EXPECT_FALSE(PlinthSystem::startSaveLog("Nucleon", blocker + "/sub", 6, "log"));
	EXPECT_EQ(PlinthSystem::getlogPath(), "");
}

TEST_F(SavedLogTest, LinesFromManyThreadsStayWhole) {
	std::string folder = temp.file("logs");
	ASSERT_TRUE(PlinthSystem::startSaveLog("Threads", folder, 6, "log"));
	const int threadCount = 8;
	const int linesEach = 500;
	std::vector<std::thread> threads;
	for (int t = 0; t < threadCount; ++t) {
		// t is captured by value because the loop changes it while the threads run.
		threads.emplace_back([t] {
			for (int i = 0; i < linesEach; ++i)
				logPrint(LOG_Level_DEBUG, "Src\\test", "worker", t, "thread %d line %d end", t, i);
		});
	}
	for (std::thread& thread : threads) thread.join();
	// Joined first, then ended: all lines are posted before the log is closed.
	PlinthSystem::uninit();
	std::vector<std::string> files = filesIn(folder);
	ASSERT_EQ(files.size(), 1u);
	std::vector<std::string> lines = linesOf(ZlTest::readTextFile(files[0]));
	// 8 threads with 500 lines each make 4000, and none may be dropped here.
	EXPECT_EQ(lines.size(), static_cast<size_t>(threadCount * linesEach));
	// The single \d for the thread number fits 0 to 7; more than ten threads would need a wider
	// pattern.
	std::regex shape(R"(.* \[DEBUG\] \[Src\\test worker:\d\] thread \d line \d+ end$)");
	for (const std::string& line : lines) ASSERT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(PrinterProcess, LinesGoToStandardErrorAndAreFlushedAtExit) {
	std::string output;
	EXPECT_EQ(ZlTest::runProgram(helperPath(), {"log-stderr"}, 5000, &output), 0) << output;
	// The newline at the end of the searched text shows that the line was written out completely.
	EXPECT_NE(output.find("[ERROR] [Src\\helper main:7] written at exit by the helper\n"), std::string::npos) << output;
}

// The helper's standard error is a pipe that nobody reads until all lines are posted:
// the writer thread blocks, the callers must not, and the overflow is counted.
TEST(PrinterProcess, FullQueueDropsAndCountsInsteadOfBlocking) {
	ZlTest::TempDir temp{"zl-lifecycle"};
	std::string posted = temp.file("posted");
	Child child({"log-flood", temp.file("logs"), posted});
	// Waits on the file and not on the child's output, because asking for output would drain the
	// pipe and let the blocked writer go on.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return fileExists(posted); }, 20000)) << "printer blocked its caller";
	// wait() reads the pipe while it polls, which frees the writer so that the helper can finish.
	ASSERT_TRUE(child.wait(20000));
	ASSERT_TRUE(child.exitedWith(0)) << child.describeStatus();

	std::vector<std::string> files = filesIn(temp.file("logs"));
	ASSERT_EQ(files.size(), 1u);
	std::vector<std::string> lines = linesOf(ZlTest::readTextFile(files[0]));
	size_t written = 0;
	unsigned long long dropped = 0;
	std::regex note(R"(.* (\d+) log lines dropped: the log queue was full$)");
	for (const std::string& line : lines) {
		std::smatch match;
		if (std::regex_match(line, match, note)) {
			// Drops may be reported in several notes, so their counts are added up. The notes
			// themselves must stay out of written, or the total would come out too high.
			dropped += std::stoull(match[1]);
		} else {
			++written;
		}
	}
	// Without a drop the queue never filled, and the test would have shown nothing.
	EXPECT_GT(dropped, 0u);
	// Each posted line is either saved or counted as dropped: with notes of 12000 and 8000,
	// exactly 10000 other lines must be in the file.
	EXPECT_EQ(written + dropped, 30000u);
}
