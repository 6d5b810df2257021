// The tests' entry: a child mode when the arguments or the service layer name one, the
// tests otherwise.
#include <gtest/gtest.h>

#include "RolesTestSupport.h"
#include "ZlTestSupport/SuiteSetUpGuard.h"

int main(int argc, char** argv) {
	int exitCode = 0;
	if (RolesTest::runChildMode(argc, argv, exitCode)) return exitCode;
	::testing::InitGoogleTest(&argc, argv);
	ZlTest::installSuiteSetUpGuard();
	return RUN_ALL_TESTS();
}
