#include "Base/AtomicCount.h"

#include <gtest/gtest.h>

TEST(AtomicCount, Prefix) {
	Public::Plinth::AtomicCount c;
	EXPECT_EQ(++c, 1);
}
