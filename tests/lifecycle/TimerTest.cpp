#include "Plinth/Timer.h"

#include "ZlTestSupport/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

using Public::Plinth::Timer;

namespace {

typedef std::chrono::steady_clock Clock;

long long msSince(Clock::time_point start) {
	return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Records every call of a timer callback.
struct Recorder {
	std::mutex mutex;
	std::vector<std::thread::id> threads;
	std::vector<long long> atMs;
	std::vector<unsigned long> params;
	Clock::time_point start = Clock::now();
	std::atomic<int> calls{0};

	void record(unsigned long param) {
		std::lock_guard<std::mutex> lock(mutex);
		threads.push_back(std::this_thread::get_id());
		atMs.push_back(msSince(start));
		params.push_back(param);
		++calls;
	}
	Timer::Proc proc() {
		return Timer::Proc([this](unsigned long param) { record(param); });
	}
};

}  // namespace

TEST(Timer, DelayZeroCallsAtOnceOnAnotherThreadWithParam) {
	Recorder recorder;
	Timer timer("DelayZero");
	// A long period: the first call must not wait for it.
	ASSERT_TRUE(timer.start(recorder.proc(), 0, 60000, 42));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return recorder.calls >= 1; }, 3000));
	timer.stopAndWait();
	std::lock_guard<std::mutex> lock(recorder.mutex);
	EXPECT_NE(recorder.threads[0], std::this_thread::get_id());
	EXPECT_EQ(recorder.params[0], 42ul);
	EXPECT_LT(recorder.atMs[0], 3000);
	EXPECT_EQ(recorder.calls, 1);
}

TEST(Timer, DelayThenOnceWhenPeriodIsZero) {
	Recorder recorder;
	Timer timer("Once");
	ASSERT_TRUE(timer.start(recorder.proc(), 150, 0));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return recorder.calls >= 1; }, 5000));
	{
		std::lock_guard<std::mutex> lock(recorder.mutex);
		EXPECT_GE(recorder.atMs[0], 150);
	}
	// Nothing to wait for: a second call would come within a few periods of the first.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(recorder.calls, 1);
}

TEST(Timer, CallsEveryPeriodUntilStopped) {
	Recorder recorder;
	Timer timer("Periodic");
	ASSERT_TRUE(timer.start(recorder.proc(), 0, 40, 7));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return recorder.calls >= 5; }, 5000));
	timer.stopAndWait();
	int callsAtStop = recorder.calls;
	std::this_thread::sleep_for(std::chrono::milliseconds(150));
	EXPECT_EQ(recorder.calls, callsAtStop) << "a callback ran after stopAndWait";
	std::lock_guard<std::mutex> lock(recorder.mutex);
	// Five calls span at least four periods; all on one library thread.
	EXPECT_GE(recorder.atMs[4] - recorder.atMs[0], 4 * 40 - 5);
	for (size_t i = 0; i < recorder.threads.size(); ++i) {
		EXPECT_EQ(recorder.threads[i], recorder.threads[0]);
		EXPECT_EQ(recorder.params[i], 7ul);
	}
}

TEST(Timer, RestartAfterStopCallsAgain) {
	Recorder recorder;
	Timer timer("Restart");
	ASSERT_TRUE(timer.start(recorder.proc(), 0, 0, 1));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return recorder.calls >= 1; }, 5000));
	timer.stopAndWait();
	ASSERT_TRUE(timer.start(recorder.proc(), 0, 0, 2));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return recorder.calls >= 2; }, 5000));
	std::lock_guard<std::mutex> lock(recorder.mutex);
	EXPECT_EQ(recorder.params[1], 2ul);
}

TEST(Timer, EmptyCallbackDoesNotStart) {
	Timer timer("Empty");
	EXPECT_FALSE(timer.start(Timer::Proc(), 0, 10));
	EXPECT_TRUE(timer.stopAndWait());
}

// A callback that takes a while, to stop or release the timer while it runs.
struct SlowCallback {
	std::atomic<int> entered{0};
	std::atomic<int> finished{0};
	Timer::Proc proc() {
		return Timer::Proc([this](unsigned long) {
			++entered;
			std::this_thread::sleep_for(std::chrono::milliseconds(200));
			++finished;
		});
	}
};

struct StopWhileRunningCase {
	const char* name;
	bool releaseInsteadOfStop;
};

void PrintTo(const StopWhileRunningCase& value, std::ostream* out) { *out << value.name; }

class TimerStopWhileRunning : public ::testing::TestWithParam<StopWhileRunningCase> {};

TEST_P(TimerStopWhileRunning, WaitsForTheCallbackAndNothingRunsAfterwards) {
	SlowCallback slow;
	std::shared_ptr<Timer> timer = std::make_shared<Timer>("Slow");
	ASSERT_TRUE(timer->start(slow.proc(), 0, 10));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return slow.entered >= 1; }, 5000));
	if (GetParam().releaseInsteadOfStop) {
		timer.reset();
	} else {
		timer->stopAndWait();
	}
	EXPECT_EQ(slow.finished.load(), slow.entered.load()) << "returned while a callback was running";
	int entered = slow.entered;
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(slow.entered.load(), entered) << "a callback started afterwards";
}

INSTANTIATE_TEST_SUITE_P(Timer, TimerStopWhileRunning,
						 ::testing::Values(StopWhileRunningCase{"StopAndWait", false},
										   StopWhileRunningCase{"Release", true}),
						 [](const ::testing::TestParamInfo<StopWhileRunningCase>& info) { return info.param.name; });

enum SelfAction { Self_Stop, Self_StopAndWait, Self_Release, Self_Restart };

struct SelfActionCase {
	const char* name;
	SelfAction action;
	int expectedCalls;
};

void PrintTo(const SelfActionCase& value, std::ostream* out) { *out << value.name; }

class TimerSelfAction : public ::testing::TestWithParam<SelfActionCase> {};

// The callback acts on its own timer; it must neither deadlock nor be called again
// (except once more after a restart).
TEST_P(TimerSelfAction, FromInsideTheCallbackDoesNotDeadlock) {
	const SelfActionCase& param = GetParam();
	std::shared_ptr<Timer> timer = std::make_shared<Timer>("Self");
	std::shared_ptr<Timer> holder = timer;  // the callback's reference, for Self_Release
	std::atomic<int> calls{0};
	std::atomic<bool> actionReturned{false};
	std::mutex holderMutex;
	Timer* raw = timer.get();
	Timer::Proc proc([&](unsigned long) {
		int call = ++calls;
		if (call > 1) return;
		switch (param.action) {
			case Self_Stop: raw->stop(); break;
			case Self_StopAndWait: raw->stopAndWait(); break;
			case Self_Release: {
				std::lock_guard<std::mutex> lock(holderMutex);
				holder.reset();
				break;
			}
			case Self_Restart: raw->start(Timer::Proc([&](unsigned long) { ++calls; }), 0, 0); break;
		}
		actionReturned = true;
	});
	ASSERT_TRUE(timer->start(proc, 0, 10));
	if (param.action == Self_Release) timer.reset();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return actionReturned.load(); }, 3000)) << "the callback deadlocked";
	ASSERT_TRUE(ZlTest::waitUntil([&] { return calls >= param.expectedCalls; }, 3000));
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(calls.load(), param.expectedCalls);
	std::lock_guard<std::mutex> lock(holderMutex);
	timer.reset();
	holder.reset();
}

INSTANTIATE_TEST_SUITE_P(Timer, TimerSelfAction,
						 ::testing::Values(SelfActionCase{"Stop", Self_Stop, 1},
										   SelfActionCase{"StopAndWait", Self_StopAndWait, 1},
										   SelfActionCase{"ReleaseLastReference", Self_Release, 1},
										   SelfActionCase{"Restart", Self_Restart, 2}),
						 [](const ::testing::TestParamInfo<SelfActionCase>& info) { return info.param.name; });

// Callbacks longer than the period, and a restart while one runs: still one at a time.
TEST(Timer, OneCallbackAtATime) {
	std::atomic<int> inside{0};
	std::atomic<int> maxInside{0};
	std::atomic<int> calls{0};
	Timer::Proc proc([&](unsigned long) {
		int now = ++inside;
		int seen = maxInside;
		while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		--inside;
		++calls;
	});
	Timer timer("Overlap");
	ASSERT_TRUE(timer.start(proc, 0, 1));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return inside == 1; }, 5000));
	// Restarting while a callback runs begins a new thread that must wait for the old callback.
	ASSERT_TRUE(timer.start(proc, 0, 1));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return calls >= 6; }, 5000));
	timer.stopAndWait();
	EXPECT_EQ(maxInside.load(), 1);
	EXPECT_EQ(inside.load(), 0);
}

enum StopKind { Stop_AndWait, Stop_Release, Stop_Plain };

struct RestartingCase {
	const char* name;
	StopKind kind;
	uint32_t periodMs;
};

void PrintTo(const RestartingCase& value, std::ostream* out) { *out << value.name; }

class TimerRestartedByItsCallback : public ::testing::TestWithParam<RestartingCase> {};

// Each callback starts its own timer again. A stop ends the chain: a start made while
// the stop is under way does not outlive it, and one made afterwards works as before.
TEST_P(TimerRestartedByItsCallback, StopsAndStaysStopped) {
	const RestartingCase& param = GetParam();
	std::shared_ptr<Timer> timer = std::make_shared<Timer>("Restarting");
	Timer* raw = timer.get();
	std::atomic<int> calls{0};
	// Lets the chain end on a timer that cannot be stopped, so the test can finish.
	std::atomic<bool> giveUp{false};
	struct Chain {
		Timer::Proc proc;
	} chain;
	chain.proc = Timer::Proc([&](unsigned long) {
		++calls;
		// Long enough that the stop comes before the restart.
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		if (giveUp)
			raw->stop();
		else
			raw->start(chain.proc, 0, param.periodMs);
	});
	ASSERT_TRUE(timer->start(chain.proc, 0, param.periodMs));
	// Just after a callback began.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return calls >= 3; }, 5000, 1));

	std::atomic<bool> returned{false};
	std::atomic<int> callsAtReturn{0};
	std::thread stopper([&] {
		switch (param.kind) {
			case Stop_AndWait: raw->stopAndWait(); break;
			case Stop_Release: timer.reset(); break;
			case Stop_Plain: raw->stop(); break;
		}
		callsAtReturn = calls.load();
		returned = true;
	});
	// Returned, and no call for a while: what ran when the stop came has ended.
	bool stopped = ZlTest::waitUntil([&] { return returned.load(); }, 5000) && ZlTest::waitUntil(
		[&] {
			int seen = calls;
			return !ZlTest::waitUntil([&] { return calls != seen; }, 150);
		},
		5000, 0);
	if (!stopped) giveUp = true;
	stopper.join();
	EXPECT_TRUE(stopped) << "the callback kept its timer running through the stop";
	// A plain stop does not wait for the callback in progress; the others do.
	if (param.kind != Stop_Plain) {
		EXPECT_EQ(calls.load(), callsAtReturn.load()) << "a callback ran after the stop returned";
	}

	if (param.kind == Stop_Release) return;
	std::atomic<int> later{0};
	ASSERT_TRUE(raw->start(Timer::Proc([&](unsigned long) { ++later; }), 0, 0)) << "a start after the stop works";
	EXPECT_TRUE(ZlTest::waitUntil([&] { return later == 1; }, 3000));
	giveUp = true;
	timer->stopAndWait();
}

INSTANTIATE_TEST_SUITE_P(Timer, TimerRestartedByItsCallback,
						 ::testing::Values(RestartingCase{"StopAndWaitOneShot", Stop_AndWait, 0},
										   RestartingCase{"StopAndWaitPeriodic", Stop_AndWait, 5},
										   RestartingCase{"ReleaseOneShot", Stop_Release, 0},
										   RestartingCase{"PlainStopOneShot", Stop_Plain, 0}),
						 [](const ::testing::TestParamInfo<RestartingCase>& info) { return info.param.name; });
