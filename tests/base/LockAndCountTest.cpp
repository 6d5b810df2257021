/*
 * Exercises the scoped lock, the atomic counter, the default sizes of the memory pool interface
 * and the packing of log arguments into values. Two small fakes stand in for a real lock and a
 * real pool: one counts its enter and leave calls, the other allocates nothing. Each test builds
 * its own objects, so the order of the tests does not matter.
 */
#include "Base/AtomicCount.h"
#include "Base/Guard.h"
#include "Base/LockInterfaces.h"
#include "Base/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace Public::Plinth;

namespace {

struct CountingMutex : public IMutexInterface {
	int entered = 0;
	int left = 0;
	// The count is raised before the comparison, so the first call already returns true and the
	// lock counts as taken.
	bool tryEnter() override { return ++entered > 0; }
	bool enter() override { return ++entered > 0; }
	bool leave() override { return ++left > 0; }
};

struct MinimalPool : public IMempoolInterface {
	void* Malloc(unsigned, unsigned& realSize) override {
		realSize = 0;
		return nullptr;
	}
	bool Free(void*) override { return false; }
};

}  // namespace

TEST(Guard, HoldsForTheBlockAndReleasesOnException) {
	CountingMutex mutex;
	{
		Guard guard(&mutex);
		EXPECT_EQ(mutex.entered, 1);
		EXPECT_EQ(mutex.left, 0);
	}
	EXPECT_EQ(mutex.left, 1);
	// The exception skips the rest of the block, so the second leave can only come from the
	// guard's destructor during unwinding.
	try {
		Guard guard(&mutex);
		throw std::runtime_error("leave the block");
	} catch (const std::runtime_error&) {
	}
	EXPECT_EQ(mutex.entered, 2);
	EXPECT_EQ(mutex.left, 2);
}

TEST(AtomicCount, PrefixAndPostfixResults) {
	AtomicCount count;
	EXPECT_TRUE(!count);
	EXPECT_EQ(count++, 0);
	EXPECT_EQ(count.value(), 1);
	EXPECT_FALSE(!count);
	EXPECT_EQ(++count, 2);
	EXPECT_EQ(count--, 2);
	EXPECT_EQ(--count, 0);
	EXPECT_TRUE(!count);
	// Only zero makes the negation true; a count below zero is still a count.
	AtomicCount negative(-3);
	EXPECT_EQ(static_cast<int>(negative), -3);
	EXPECT_FALSE(!negative);
}

TEST(AtomicCount, ConcurrentIncrementsAreNotLost) {
	AtomicCount count;
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([&count] {
			for (int i = 0; i < 10000; ++i) {
				// Each pass adds 1 + 1 - 1 = 1, so 8 threads with 10000 passes give 80000. One
				// lost update in either direction would change the total.
				++count;
				count++;
				--count;
			}
		});
	for (auto& thread : threads) thread.join();
	EXPECT_EQ(count.value(), 80000);
}

TEST(Mempool, UnoverriddenSizesAreZero) {
	MinimalPool pool;
	EXPECT_EQ(pool.maxBufferSize(), 0u);
	EXPECT_EQ(pool.usedBufferSize(), 0u);
}

TEST(LogPacking, WithoutArgumentsOnlyTheFormat) {
	std::vector<Value> values = makeLogValues("plain line");
	ASSERT_EQ(values.size(), 1u);
	EXPECT_EQ(values[0].toString(), "plain line");
}

TEST(LogPacking, ArgumentsFollowTheFormatInOrderWithTheirTypes) {
	std::string plugin = "Extegra_Tarn";
	std::vector<Value> values = makeLogValues("%s %d load dll %s error", "main", 73, plugin);
	// One value for the format plus three arguments. The format stays unexpanded as the first
	// value.
	ASSERT_EQ(values.size(), 4u);
	EXPECT_EQ(values[0].toString(), "%s %d load dll %s error");
	EXPECT_EQ(values[1].type(), Value::Type_String);
	EXPECT_EQ(values[1].toString(), "main");
	EXPECT_EQ(values[2].type(), Value::Type_Int);
	EXPECT_EQ(values[2].toInt(), 73);
	EXPECT_EQ(values[3].toString(), "Extegra_Tarn");
}
