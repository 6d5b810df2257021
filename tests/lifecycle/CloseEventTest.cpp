#include "LifecycleTestSupport.h"
#include "ZlTestSupport/ChildProcess.h"
#include "ZlTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>
#include <string>

using namespace LifecycleTest;

namespace {

// The helper's exit code after its console loop: 10 + close event when the callback ran
// once and had finished, 20 when no callback ran, 3 / 4 when it ran twice / not finished.
int closeExitCode(int event) { return 10 + event; }
const int eventCtrlC = 0, eventClose = 2, eventShutdown = 4;
const int noCallbackRan = 20;

struct CloseCase {
	const char* name;
	const char* variant;  // helper "close" variant
	int signalNumber;
	int expectedExit;  // -1: expect death by the signal
};

void PrintTo(const CloseCase& value, std::ostream* out) { *out << value.name; }

class CloseEventTest : public ::testing::TestWithParam<CloseCase> {};

}  // namespace

// Without a terminal (standard input is /dev/null) the loop waits for the close event.
TEST_P(CloseEventTest, SignalEndsTheConsoleLoopAfterTheCallback) {
	const CloseCase& param = GetParam();
	ZlTest::TempDir temp{"zl-lifecycle"};
	std::string ready = temp.file("ready");
	ZlTest::ChildProcess child;
	ASSERT_TRUE(child.start(helperPath(), {"close", param.variant, ready})) << child.error();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return fileExists(ready); }, 5000)) << "running: " << child.running();
	child.signal(param.signalNumber);
	int exitCode = -1;
	ASSERT_TRUE(child.waitExit(5000, exitCode)) << "the helper did not end after the signal";
	// A death by the signal reads as 128 + its number.
	EXPECT_EQ(exitCode, param.expectedExit < 0 ? 128 + param.signalNumber : param.expectedExit);
}

INSTANTIATE_TEST_SUITE_P(
	PlinthSystem, CloseEventTest,
	::testing::Values(CloseCase{"SigTerm", "static", SIGTERM, closeExitCode(eventShutdown)},
					  CloseCase{"SigInt", "static", SIGINT, closeExitCode(eventCtrlC)},
					  CloseCase{"SigHup", "static", SIGHUP, closeExitCode(eventClose)},
					  CloseCase{"ObjectFormSigTerm", "object", SIGTERM, closeExitCode(eventShutdown)},
					  // The callback raises SIGINT and SIGTERM itself: still only one call.
					  CloseCase{"RepeatedSignalsCallOnce", "repeat", SIGTERM, closeExitCode(eventShutdown)},
					  CloseCase{"NoCallbackEndsTheLoop", "no-callback-console", SIGTERM, noCallbackRan},
					  // Nothing handles the close: the process ends as without the library.
					  CloseCase{"NoCallbackNoLoopDies", "no-callback", SIGTERM, -1}),
	[](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

struct TerminalCase {
	const char* name;
	const char* input;   // typed after the prompt; empty: a signal instead
	int signalNumber;
	int expectedExit;
};

void PrintTo(const TerminalCase& value, std::ostream* out) { *out << value.name; }

class ConsoleTerminalTest : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ConsoleTerminalTest, ReadsCommandsUntilQuitOrClose) {
	const TerminalCase& param = GetParam();
	ZlTest::TempDir temp{"zl-lifecycle"};
	ChildOptions options;
	options.terminal = true;
	Child child({"close", "static", temp.file("ready")}, options);
	ASSERT_TRUE(child.waitForOutput("helper> ")) << child.output();
	child.writeInput("bogus\n");
	ASSERT_TRUE(child.waitForOutput("unknown command 'bogus'")) << child.output();
	if (param.signalNumber != 0) {
		child.signal(param.signalNumber);
	} else {
		child.writeInput(param.input);
	}
	ASSERT_TRUE(child.wait()) << child.output();
	EXPECT_TRUE(child.exitedWith(param.expectedExit)) << child.describeStatus() << "\n" << child.output();
}

INSTANTIATE_TEST_SUITE_P(ConsoleCommand, ConsoleTerminalTest,
						 ::testing::Values(TerminalCase{"Quit", "quit\n", 0, noCallbackRan},
										   TerminalCase{"Exit", "  exit \n", 0, noCallbackRan},
										   TerminalCase{"EndOfInput", "\x04", 0, noCallbackRan},
										   TerminalCase{"SigTerm", "", SIGTERM, closeExitCode(eventShutdown)},
										   TerminalCase{"SigHup", "", SIGHUP, closeExitCode(eventClose)}),
						 [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });
