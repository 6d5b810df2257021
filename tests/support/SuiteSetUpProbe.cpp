// A test program for the suite set-up guard: one suite whose shared set-up fails, one
// case that skips itself, one that passes.
#include <gtest/gtest.h>

class Broken : public ::testing::Test {
protected:
	static void SetUpTestSuite() { FAIL() << "the probe's suite set-up fails"; }
};

TEST_F(Broken, NeverRuns) { SUCCEED(); }

TEST(Skipping, SkipsItself) { GTEST_SKIP() << "nothing to do here"; }

TEST(Fine, Passes) { SUCCEED(); }
