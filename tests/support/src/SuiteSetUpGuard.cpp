/*
 * Ends the test program with exit code 1 when a test starts in a suite whose set-up has failed.
 * The ad hoc result holds failures recorded outside the single tests, such as in SetUpTestSuite.
 */
#include "ZlTestSupport/SuiteSetUpGuard.h"

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace ZlTest {
namespace {

class SuiteSetUpGuard : public ::testing::EmptyTestEventListener {
	void OnTestStart(const ::testing::TestInfo& test) override {
		const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
		if (suite == nullptr || !suite->ad_hoc_test_result().Failed()) return;
		std::fprintf(stderr, "[  FAILED  ] %s.%s: the set-up of suite %s failed (see above)\n", test.test_suite_name(),
					 test.name(), test.test_suite_name());
		// _Exit does not flush stdio buffers, so pending output would be lost.
		std::fflush(stdout);
		std::fflush(stderr);
		// Exit before GoogleTest reports the case as skipped, which CTest would count as passed.
		std::_Exit(1);
	}
};

} // namespace

// Repeated calls append only one listener, which GoogleTest then owns.
void installSuiteSetUpGuard() {
	static bool installed = false;
	if (installed) return;
	installed = true;
	::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpGuard);
}

} // namespace ZlTest
