#include "ZlTestSupport/ChildProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct GuardCase {
	std::string name;
	std::string filter;
	int exitCode;
	bool reportedSkipped;
};

class SuiteSetUpGuardTest : public ::testing::TestWithParam<GuardCase> {};

// CTest takes this mark in a test's output for a skipped, not failed, test.
const std::string skippedMark = "[  SKIPPED ]";

TEST_P(SuiteSetUpGuardTest, AFailedSuiteSetUpFailsItsCasesAndOtherSkipsStaySkips) {
	const GuardCase& c = GetParam();
	std::string output;
	int exitCode = ZlTest::runProgram(ZL_SUITE_SETUP_PROBE, {"--gtest_filter=" + c.filter}, 30000, &output);
	bool reportedSkipped = output.find(skippedMark) != std::string::npos;
	// The probe's output is shown without the mark, else CTest would take this test for skipped.
	for (size_t at; (at = output.find(skippedMark)) != std::string::npos;) output.replace(at, skippedMark.size(), "<skipped>");
	EXPECT_EQ(exitCode, c.exitCode) << output;
	EXPECT_EQ(reportedSkipped, c.reportedSkipped) << output;
}

INSTANTIATE_TEST_SUITE_P(Cases, SuiteSetUpGuardTest,
						 ::testing::Values(GuardCase{"SetUpFails", "Broken.*", 1, false},
										   GuardCase{"CaseSkipsItself", "Skipping.*", 0, true},
										   GuardCase{"Passes", "Fine.*", 0, false}),
						 [](const ::testing::TestParamInfo<GuardCase>& info) { return info.param.name; });

} // namespace
