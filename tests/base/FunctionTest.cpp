#include "Base/Function.h"

#include <gtest/gtest.h>

TEST(Function, EmptyDefault) {
	Public::Plinth::Function<int (*)(int)> f;
	EXPECT_EQ(f(3), 0);
}
