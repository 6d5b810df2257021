// The serial job queue: order and exclusion per queue, parallel queues, jobs whose
// owner or queue is gone, and jobs that throw.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ObjSingleWorker.h"
#include "Plinth/PlinthSystem.h"
#include "ZlTestSupport/TempDir.h"
#include "ZlTestSupport/Wait.h"

namespace {

using Public::Network::IOWorker;
using Zelmora::Extegra::ObjSingleWorker;
using Zelmora::Extegra::ObjSingleWorkerObject;

// Adds nothing to its base: the tests need only an object whose lifetime they control, because a
// queue skips the jobs of an owner that has been destroyed.
struct Owner : public ObjSingleWorkerObject {};

// A latch that jobs wait on until the test opens it.
class Gate {
public:
	// The flag is set under the mutex, so a waiter cannot check it, miss the notification and then
	// sleep. The gate stays open for good, and a wait that comes later returns at once.
	void open() {
		std::lock_guard<std::mutex> lock(mutex_);
		open_ = true;
		wake_.notify_all();
	}
	// Returns false when the time runs out. The limit keeps a failing test from blocking a pool
	// thread forever; a job that ignores the result goes on after 5 seconds as if the gate had
	// opened.
	bool wait(int timeoutMs = 5000) {
		std::unique_lock<std::mutex> lock(mutex_);
		return wake_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return open_; });
	}

private:
	std::mutex mutex_;
	std::condition_variable wake_;
	bool open_ = false;
};

// What jobs did, in order, and whether two of one queue ever overlapped.
class Trace {
public:
	// The count before the increment tells whether another job is between enter and leave: the
	// first job sees 0, and one that overlaps it sees 1 and sets the flag. The flag is never
	// cleared, so a short overlap still shows at the end of the test.
	void enter() {
		if (running_.fetch_add(1) != 0) overlapped_ = true;
	}
	// The name goes in before the count drops, so its place in the order is settled while the job
	// still counts as running.
	void leave(const std::string& name) {
		{
			std::lock_guard<std::mutex> lock(mutex_);
			names_.push_back(name);
		}
		running_.fetch_sub(1);
	}
	// Returns a copy, so a test can compare it without the lock while jobs may still be adding
	// names.
	std::vector<std::string> names() {
		std::lock_guard<std::mutex> lock(mutex_);
		return names_;
	}
	size_t count() { return names().size(); }
	bool overlapped() const { return overlapped_; }

private:
	std::mutex mutex_;
	std::vector<std::string> names_;
	std::atomic<int> running_{0};
	std::atomic<bool> overlapped_{false};
};

// The trace is captured by reference and must outlive the job; the name is copied. The sleep lies
// between enter and leave, which widens the time in which an overlap would be noticed.
ObjSingleWorker::Job recorded(Trace& trace, const std::string& name, int busyMs = 0) {
	return ObjSingleWorker::Job([&trace, name, busyMs]() {
		trace.enter();
		if (busyMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(busyMs));
		trace.leave(name);
	});
}

class ExtegraJobQueueTest : public ::testing::Test {
protected:
	// With four threads the pool could run several jobs at once, so the order and exclusion seen
	// in the tests must come from the queue. One thread would give both by itself.
	std::shared_ptr<IOWorker> pool = std::make_shared<IOWorker>(IOWorker::ThreadNum(4), 64);
	// Held by the fixture for the whole test, so jobs posted with this owner are not skipped.
	std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

TEST_F(ExtegraJobQueueTest, JobsOfOneQueueRunInOrderOneAtATime) {
	std::shared_ptr<ObjSingleWorker> queue = std::make_shared<ObjSingleWorker>(pool);
	Trace trace;
	// The first jobs take longest, so a pool that ran them side by side would reorder them.
	queue->postJob(owner, recorded(trace, "a", 60));
	queue->postJob(owner, recorded(trace, "b", 30));
	queue->postJob(owner, recorded(trace, "c"));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return trace.count() == 3; }, 5000));
	EXPECT_EQ(trace.names(), (std::vector<std::string>{"a", "b", "c"}));
	EXPECT_FALSE(trace.overlapped());
}

TEST_F(ExtegraJobQueueTest, JobPostedFromARunningJobRunsAfterThoseQueuedBeforeIt) {
	std::shared_ptr<ObjSingleWorker> queue = std::make_shared<ObjSingleWorker>(pool);
	Trace trace;
	Gate gate;
	std::shared_ptr<Owner> jobOwner = owner;
	queue->postJob(owner, ObjSingleWorker::Job([&]() {
		trace.enter();
		// Holds this job until "second" is queued. Without the wait, the post below could get in
		// ahead of "second" and the expected order would depend on timing.
		gate.wait();
		queue->postJob(jobOwner, recorded(trace, "posted by first"));
		trace.leave("first");
	}));
	queue->postJob(owner, recorded(trace, "second"));
	gate.open();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return trace.count() == 3; }, 5000));
	EXPECT_EQ(trace.names(), (std::vector<std::string>{"first", "second", "posted by first"}));
	EXPECT_FALSE(trace.overlapped());
}

TEST_F(ExtegraJobQueueTest, TwoQueuesRunAtTheSameTime) {
	std::shared_ptr<ObjSingleWorker> first = std::make_shared<ObjSingleWorker>(pool);
	std::shared_ptr<ObjSingleWorker> second = std::make_shared<ObjSingleWorker>(pool);
	std::atomic<int> started{0};
	std::atomic<int> sawBoth{0};
	auto meet = [&]() {
		started.fetch_add(1);
		// Each waits for the other: only queues that run side by side both get through.
		if (ZlTest::waitUntil([&] { return started.load() == 2; }, 3000)) sawBoth.fetch_add(1);
	};
	first->postJob(owner, ObjSingleWorker::Job(meet));
	second->postJob(owner, ObjSingleWorker::Job(meet));
	// If the queues took turns, the first job would give up after 3 seconds with started at 1, the
	// second would then find 2, and sawBoth would stop at 1. The outer limit is longer, so both
	// jobs can finish their own waits first.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return sawBoth.load() == 2; }, 5000));
}

TEST_F(ExtegraJobQueueTest, JobsOfADroppedOwnerAreSkippedWhileLaterJobsStillRun) {
	std::shared_ptr<ObjSingleWorker> queue = std::make_shared<ObjSingleWorker>(pool);
	std::shared_ptr<Owner> door = std::make_shared<Owner>();
	Trace trace;
	Gate gate;
	queue->postJob(owner, ObjSingleWorker::Job([&]() {
		gate.wait();
		trace.leave("service");
	}));
	queue->postJob(door, recorded(trace, "door"));
	queue->postJob(owner, recorded(trace, "service again"));
	// The first job is still held at the gate, so the door's job is waiting when its owner goes. A
	// queue that kept a strong reference to the owner would keep it alive and run the job.
	door.reset();
	gate.open();
	// "service again" was queued behind the door's job, so once it is recorded the door's turn has
	// passed and no late entry can be missed.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return trace.count() == 2; }, 5000));
	EXPECT_EQ(trace.names(), (std::vector<std::string>{"service", "service again"}));
}

TEST_F(ExtegraJobQueueTest, JobsOfAQueueThatIsGoneNeverRun) {
	std::shared_ptr<IOWorker> single = std::make_shared<IOWorker>(IOWorker::ThreadNum(1), 64);
	Gate gate;
	// The pool's one thread is busy, so the queue's first event waits in the pool.
	single->postEvent(IOWorker::EventCallback([&](const std::shared_ptr<IOWorker::EventParam>&) { gate.wait(); }),
					  std::make_shared<IOWorker::EventParam>());
	std::shared_ptr<ObjSingleWorker> queue = std::make_shared<ObjSingleWorker>(single);
	Trace trace;
	queue->postJob(owner, recorded(trace, "first"));
	queue->postJob(owner, recorded(trace, "second"));
	// The gate is still shut, so the queue goes while its event waits in the pool. An event that
	// kept the queue alive would let both jobs run.
	queue.reset();
	std::atomic<bool> drained{false};
	// A marker behind the queue's event. It relies on the single thread taking events in the order
	// posted: once the marker has run, the queue's event has had its turn and a count of 0 is
	// final.
	single->postEvent(IOWorker::EventCallback([&](const std::shared_ptr<IOWorker::EventParam>&) { drained = true; }),
					  std::make_shared<IOWorker::EventParam>());
	gate.open();
	ASSERT_TRUE(ZlTest::waitUntil([&] { return drained.load(); }, 5000));
	EXPECT_EQ(trace.count(), 0u);
}

// A job that throws: the failure handler gets the text, the log has it, and the queue
// runs the next job.
struct ThrowCase {
	// Becomes part of the test's name, so it must be unique and hold only letters, digits and
	// underscores.
	std::string name;
	std::function<void()> thrower;
	// Checked twice: as the text given to the failure handler and as the end of the "a job threw:
	// " line in the log.
	std::string expectedText;
	bool handlerThrowsToo;
};

std::ostream& operator<<(std::ostream& out, const ThrowCase& c) { return out << c.name; }

class ExtegraJobQueueThrowTest : public ::testing::TestWithParam<ThrowCase> {
protected:
	// A failed ASSERT leaves the test before savedLog, so logging is shut down here too. On the
	// normal path this is the second call.
	void TearDown() override { Public::Plinth::PlinthSystem::uninit(); }
	// Shuts logging down before reading, so call it after the last job has finished. It joins all
	// files in the folder, so the caller need not know their names; a missing folder throws.
	std::string savedLog() {
		Public::Plinth::PlinthSystem::uninit();
		std::string text;
		for (const auto& entry : std::filesystem::directory_iterator(temp.file("log")))
			text += ZlTest::readTextFile(entry.path().string());
		return text;
	}

	ZlTest::TempDir temp{"extegra-jobqueue"};
	std::shared_ptr<IOWorker> pool = std::make_shared<IOWorker>(IOWorker::ThreadNum(4), 64);
	std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

TEST_P(ExtegraJobQueueThrowTest, IsLoggedAnsweredAndTheQueueGoesOn) {
	const ThrowCase& c = GetParam();
	ASSERT_TRUE(Public::Plinth::PlinthSystem::startSaveLog("jobqueue", temp.file("log"), 6, "log"));
	std::shared_ptr<ObjSingleWorker> queue = std::make_shared<ObjSingleWorker>(pool);
	Trace trace;
	std::mutex mutex;
	std::vector<std::string> failures;
	std::function<void()> thrower = c.thrower;
	bool handlerThrows = c.handlerThrowsToo;
	queue->postJob(owner, ObjSingleWorker::Job([thrower]() { thrower(); }),
				   ObjSingleWorker::Failure([&, handlerThrows](const std::string& what) {
					   {
						   std::lock_guard<std::mutex> lock(mutex);
						   failures.push_back(what);
					   }
					   // Thrown after the text is stored, so the failures check holds for this
					   // case as well.
					   if (handlerThrows) throw std::logic_error("handler");
				   }));
	queue->postJob(owner, recorded(trace, "next"));
	// A job without a failure handler may throw too.
	queue->postJob(owner, ObjSingleWorker::Job([thrower]() { thrower(); }));
	queue->postJob(owner, recorded(trace, "last"));
	ASSERT_TRUE(ZlTest::waitUntil([&] { return trace.count() == 2; }, 5000));
	EXPECT_EQ(trace.names(), (std::vector<std::string>{"next", "last"}));
	// "last" is recorded from inside its job, so the count reaches 2 before the queue has finished
	// with that job. Wait for the queue to empty before the failures and the log are read.
	ASSERT_TRUE(ZlTest::waitUntil([&] { return queue->pendingCount() == 0; }, 5000));
	{
		std::lock_guard<std::mutex> lock(mutex);
		// One entry, although two jobs threw: the second had no handler. A handler that throws
		// must not be called again with its own text, "handler".
		EXPECT_EQ(failures, (std::vector<std::string>{c.expectedText}));
	}
	std::string log = savedLog();
	EXPECT_NE(log.find("a job threw: " + c.expectedText), std::string::npos) << log;
}

// The int 42 is no std::exception and has no what(), so a fixed text is expected for it. In the
// last case the text stays that of the job, "door 7", and not that of the handler.
INSTANTIATE_TEST_SUITE_P(
	Throws, ExtegraJobQueueThrowTest,
	::testing::Values(ThrowCase{"StandardException", [] { throw std::runtime_error("plug-in fell over"); }, "plug-in fell over",
								false},
					  ThrowCase{"OtherType", [] { throw 42; }, "an exception of unknown type", false},
					  ThrowCase{"HandlerThrowsToo", [] { throw std::out_of_range("door 7"); }, "door 7", true}),
	[](const ::testing::TestParamInfo<ThrowCase>& info) { return info.param.name; });

}  // namespace
