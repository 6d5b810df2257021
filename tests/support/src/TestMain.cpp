// The entry of the test programs.
#include "ZlTestSupport/SuiteSetUpGuard.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
	::testing::InitGoogleTest(&argc, argv);
	ZlTest::installSuiteSetUpGuard();
	return RUN_ALL_TESTS();
}
