/*
 * Tests Function, a copyable wrapper around function pointers, member functions bound to objects,
 * lambdas and std::function. The cases cover empty wrappers, calls through different kinds of
 * holder, the lifetime of bound objects and captures, and the ordering that compare gives holders.
 * Counter's running count shows which object was called and how often, and Tracked's flag shows
 * when an object dies. One test hands control back and forth between two threads, so its steps
 * must keep their order.
 */
#include "Base/Function.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using Public::Plinth::Function;

namespace {

int twice(int x) { return 2 * x; }
int thrice(int x) { return 3 * x; }

// The result of add mixes the count with the argument, so one value proves both that this object
// was called and that x arrived.
struct Counter {
	int calls = 0;
	int add(int x) {
		++calls;
		return calls + x;
	}
	std::shared_ptr<int> makeShared(int x) { return std::make_shared<int>(x); }
};

// Tracks its own lifetime so tests can see when a holder let it go.
struct Tracked {
	explicit Tracked(std::atomic<bool>& aliveFlag) : alive(aliveFlag) { alive = true; }
	~Tracked() { alive = false; }
	int touch(int x) { return x + 1; }
	// Refers to a flag owned by the test, which must outlive the object because the destructor
	// writes to it.
	std::atomic<bool>& alive;
};

template <typename F>
Function<int (*)(int)> wrapLambda(F f) {
	return Function<int (*)(int)>(f);
}

// Closures from this function share one type, since they come from a single lambda expression;
// only the captured offset differs. The compare test relies on that.
auto makeOffsetLambda(int offset) {
	return [offset](int x) { return x + offset; };
}

}  // namespace

struct EmptyCase {
	// Used as the test's name suffix, where GoogleTest accepts only letters, digits and
	// underscores.
	std::string name;
	// A factory, so the Function is built inside the running test and not while the suite is
	// registered.
	std::function<Function<int (*)(int)>()> make;
};

class FunctionEmpty : public ::testing::TestWithParam<EmptyCase> {};

// An empty wrapper has no holder at all, and calling it returns a zero value instead of failing.
TEST_P(FunctionEmpty, CallsNothingAndYieldsDefault) {
	Function<int (*)(int)> f = GetParam().make();
	EXPECT_TRUE(f.empty());
	EXPECT_EQ(f.holder(), nullptr);
	EXPECT_EQ(f(41), 0);
}

INSTANTIATE_TEST_SUITE_P(
	Constructors, FunctionEmpty,
	::testing::Values(EmptyCase{"Default", [] { return Function<int (*)(int)>(); }},
					  EmptyCase{"NullFunctionPointer",
								[] { return Function<int (*)(int)>(static_cast<int (*)(int)>(nullptr)); }},
					  EmptyCase{"NullRawObject",
								[] { return Function<int (*)(int)>(&Counter::add, static_cast<Counter*>(nullptr)); }},
					  EmptyCase{"NullMemberPointer",
								[] {
									// Static, so the address stays valid after the lambda returns;
									// the null member pointer is then the only reason for
									// emptiness.
									static Counter counter;
									return Function<int (*)(int)>(static_cast<int (Counter::*)(int)>(nullptr), &counter);
								}},
					  EmptyCase{"EmptySharedPointer",
								[] { return Function<int (*)(int)>(&Counter::add, std::shared_ptr<Counter>()); }},
					  EmptyCase{"ExpiredWeakPointer",
								[] {
									std::weak_ptr<Counter> weak;
									{
										// The owner dies at the end of this block, before binding,
										// so no holder is made. WeakBindingGoesDeadWithItsObject
										// covers an owner that dies after binding.
										auto owner = std::make_shared<Counter>();
										weak = owner;
									}
									return Function<int (*)(int)>(&Counter::add, weak);
								}},
					  EmptyCase{"EmptyStdFunction", [] { return Function<int (*)(int)>(std::function<int(int)>()); }},
					  EmptyCase{"CopyOfEmpty",
								[] {
									Function<int (*)(int)> empty;
									Function<int (*)(int)> copy(empty);
									return copy;
								}}),
	[](const ::testing::TestParamInfo<EmptyCase>& info) { return info.param.name; });

TEST(Function, EmptyWithSharedPointerResultYieldsEmptyPointer) {
	Function<std::shared_ptr<int> (*)(int)> f(&Counter::makeShared, static_cast<Counter*>(nullptr));
	EXPECT_EQ(f(5), nullptr);
	Function<void (*)()> v;
	v();  // must simply return
}

TEST(Function, CallsEachHolderKind) {
	Counter counter;
	auto shared = std::make_shared<Counter>();

	Function<int (*)(int)> pointer(twice);
	Function<int (*)(int)> raw(&Counter::add, &counter);
	Function<int (*)(int)> weak(&Counter::add, std::weak_ptr<Counter>(shared));
	Function<int (*)(int)> strong(&Counter::add, shared);
	Function<int (*)(int)> lambda([](int x) { return x - 1; });

	EXPECT_EQ(pointer(21), 42);
	// add raises calls to 1 and then 2 before adding 10, which gives 11 and 12.
	EXPECT_EQ(raw(10), 11);
	EXPECT_EQ(raw(10), 12);
	EXPECT_EQ(counter.calls, 2);
	// weak and strong are bound to the same Counter, so the second call continues the first one's
	// count.
	EXPECT_EQ(weak(0), 1);
	EXPECT_EQ(strong(0), 2);
	EXPECT_EQ(shared->calls, 2);
	EXPECT_EQ(lambda(1), 0);
}

TEST(Function, ArgumentsPassThroughUnchanged) {
	// The change reaches the caller's string only if the reference is passed on without a copy.
	Function<void (*)(std::string&)> append([](std::string& text) { text += "!"; });
	std::string text = "hi";
	append(text);
	EXPECT_EQ(text, "hi!");

	std::unique_ptr<int> moved;
	// A unique_ptr cannot be copied, so this compiles only if the argument is moved all the way
	// through.
	Function<void (*)(std::unique_ptr<int>)> sink([&moved](std::unique_ptr<int> p) { moved = std::move(p); });
	sink(std::make_unique<int>(7));
	ASSERT_TRUE(moved);
	EXPECT_EQ(*moved, 7);
}

TEST(Function, ExceptionsPassThrough) {
	Function<int (*)(int)> throwing([](int) -> int { throw std::runtime_error("boom"); });
	EXPECT_THROW(throwing(1), std::runtime_error);
}

TEST(Function, WeakBindingGoesDeadWithItsObject) {
	std::atomic<bool> alive{false};
	auto owner = std::make_shared<Tracked>(alive);
	Function<int (*)(int)> f(&Tracked::touch, std::weak_ptr<Tracked>(owner));
	EXPECT_EQ(f(1), 2);
	owner.reset();
	EXPECT_FALSE(alive);
	EXPECT_FALSE(f.empty());  // the holder is still there
	EXPECT_EQ(f(1), 0);       // but nothing is called
}

TEST(Function, WeakBindingKeepsObjectAliveDuringTheCall) {
	// The object drops its last outside owner from inside the call; the binding's
	// locked pointer must keep it alive until the call returns.
	struct SelfReleasing {
		// Points at the test's own owner variable, which lets run drop the last outside reference.
		// A shared_ptr member would keep the object alive by itself.
		std::shared_ptr<SelfReleasing>* lastOwner = nullptr;
		std::atomic<bool>* alive = nullptr;
		bool* aliveDuringCall = nullptr;
		~SelfReleasing() { *alive = false; }
		int run(int) {
			lastOwner->reset();
			*aliveDuringCall = *alive;
			// Differs from the 0 of a call that reaches nothing, so the test can tell the two
			// apart.
			return 1;
		}
	};
	std::atomic<bool> alive{true};
	bool aliveDuringCall = false;
	auto owner = std::make_shared<SelfReleasing>();
	owner->lastOwner = &owner;
	owner->alive = &alive;
	owner->aliveDuringCall = &aliveDuringCall;
	Function<int (*)(int)> f(&SelfReleasing::run, std::weak_ptr<SelfReleasing>(owner));

	EXPECT_EQ(f(0), 1);
	EXPECT_TRUE(aliveDuringCall);
	EXPECT_FALSE(alive);
	// The first call released the object, so the weak pointer can no longer be locked.
	EXPECT_EQ(f(0), 0);
}

TEST(Function, SharedBindingKeepsObjectAliveUntilLastCopyIsGone) {
	std::atomic<bool> alive{false};
	auto owner = std::make_shared<Tracked>(alive);
	Function<int (*)(int)> f(&Tracked::touch, owner);
	owner.reset();
	EXPECT_TRUE(alive);
	{
		Function<int (*)(int)> copy(f);
		// Gives up f's share of the holder; from here copy alone keeps the object alive.
		f = Function<int (*)(int)>();
		EXPECT_TRUE(alive);
		EXPECT_EQ(copy(4), 5);
	}
	EXPECT_FALSE(alive);
}

TEST(Function, CopiesShareOneHolder) {
	Counter counter;
	// Held by pointer so that the original can be destroyed while its copies are still in use.
	auto first = std::make_unique<Function<int (*)(int)>>(&Counter::add, &counter);
	Function<int (*)(int)> copy(*first);
	Function<int (*)(int)> assigned;
	assigned = copy;
	EXPECT_EQ(first->holder(), copy.holder());
	EXPECT_EQ(assigned.holder(), copy.holder());
	first.reset();
	// The results 1 and 2 show both copies still reaching the one counter after the original is
	// gone.
	EXPECT_EQ(copy(0), 1);
	EXPECT_EQ(assigned(0), 2);
}

TEST(Function, ReassignDuringCallOnAnotherThreadKeepsHolderAlive) {
	std::atomic<bool> captureAlive{false};
	auto capture = std::make_shared<Tracked>(captureAlive);
	std::mutex lock;
	std::condition_variable changed;
	bool inside = false;
	bool reassigned = false;
	bool aliveAfterReassign = false;

	auto f = std::make_shared<Function<void (*)()>>([capture, &lock, &changed, &inside, &reassigned, &aliveAfterReassign, &captureAlive] {
		// The call announces that it is running, then sleeps until the main thread has replaced
		// the holder. Only after that does it read the flag, which would be false if the captures
		// had been destroyed under it.
		std::unique_lock<std::mutex> guard(lock);
		inside = true;
		changed.notify_all();
		changed.wait(guard, [&] { return reassigned; });
		aliveAfterReassign = captureAlive;
	});
	capture.reset();  // the lambda's copy is now the only owner

	// The thread has its own shared_ptr to the Function, so f.reset() below does not destroy the
	// wrapper; only the assignment drops the holder.
	std::thread caller([f] { (*f)(); });
	{
		std::unique_lock<std::mutex> guard(lock);
		// Without this wait the assignment could empty the Function before the call begins.
		changed.wait(guard, [&] { return inside; });
	}
	*f = Function<void (*)()>();  // drops the holder while the call is running
	f.reset();
	{
		std::lock_guard<std::mutex> guard(lock);
		// Set under the lock, so the waiting call cannot miss the change between testing the
		// condition and going to sleep.
		reassigned = true;
	}
	changed.notify_all();
	// Once the call has returned, its hold on the lambda is gone too, so the flag must be false
	// below.
	caller.join();
	EXPECT_TRUE(aliveAfterReassign);
	EXPECT_FALSE(captureAlive);
}

TEST(FunctionCompare, LambdasOfOneExpressionAreEqualAndOthersOrderByTypeName) {
	Function<int (*)(int)> a = wrapLambda(makeOffsetLambda(1));
	Function<int (*)(int)> b = wrapLambda(makeOffsetLambda(2));
	auto other = [](int x) { return x; };
	Function<int (*)(int)> c = wrapLambda(other);

	EXPECT_EQ(a(0), 1);
	EXPECT_EQ(b(0), 2);
	// Equal although the captured offsets are 1 and 2: compare looks at the closure type, not at
	// its contents.
	EXPECT_EQ(a.holder()->compare(b.holder()), 0);
	int ac = a.holder()->compare(c.holder());
	int ca = c.holder()->compare(a.holder());
	EXPECT_NE(ac, 0);
	EXPECT_EQ(ac, -ca);
	// The offset does not matter here, since only the closure type's name is used. The expected
	// result is exactly -1 or 1, following the order of the two names.
	std::string nameA = typeid(makeOffsetLambda(0)).name();
	std::string nameC = typeid(other).name();
	EXPECT_EQ(ac, nameA < nameC ? -1 : 1);
}

TEST(FunctionCompare, PointersAreEqualExactlyForTheSameFunction) {
	Function<int (*)(int)> a(twice), b(twice), c(thrice);
	EXPECT_EQ(a.holder()->compare(b.holder()), 0);
	int ac = a.holder()->compare(c.holder());
	EXPECT_NE(ac, 0);
	// Swapping the operands must flip the sign, or holders could not be sorted consistently.
	EXPECT_EQ(ac, -c.holder()->compare(a.holder()));
}

TEST(FunctionCompare, MemberHoldersAndMixedKindsNeverFail) {
	Counter one, two;
	Function<int (*)(int)> a(&Counter::add, &one), sameA(&Counter::add, &one), b(&Counter::add, &two);
	Function<int (*)(int)> pointer(twice);
	EXPECT_EQ(a.holder()->compare(a.holder()), 0);
	// Two separately made holders are equal when object and method match; b differs only in its
	// object.
	EXPECT_EQ(a.holder()->compare(sameA.holder()), 0);
	EXPECT_EQ(a.holder()->compare(b.holder()), -b.holder()->compare(a.holder()));
	EXPECT_NE(a.holder()->compare(b.holder()), 0);
	int mixed = a.holder()->compare(pointer.holder());
	EXPECT_NE(mixed, 0);
	EXPECT_EQ(mixed, -pointer.holder()->compare(a.holder()));
	// An empty Function has a null holder, so compare must accept null and report a difference.
	EXPECT_NE(a.holder()->compare(nullptr), 0);
}
