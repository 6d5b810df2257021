// Cost of calling through each holder kind of Function against a bare std::function,
// and of copying a Function. A Function call copies the holder's shared pointer
// (one atomic increment and decrement) and makes one virtual call; the reference
// "SharedCopyPlusVirtual" does exactly that by hand, so the two should match.
#include "Base/Function.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

using Public::Plinth::Function;

namespace {

// Every benchmark builds its callable once, before the timed loop, so only calls or copies are
// measured. The call benchmarks feed each result back as the next argument: a call has to wait for
// the one before it, and the compiler cannot drop any. All of them end in an out-of-line function
// that adds 1, so differences between them come from the way the call gets there. The two copy
// benchmarks make and destroy one object per iteration instead.
int __attribute__((noinline)) addOne(int x) { return x + 1; }

// With base at 1, add(0) gives 1 just as addOne(0) does, so member and free calls do equal work.
struct Target {
	int base = 1;
	int __attribute__((noinline)) add(int x) { return x + base; }
};

struct Callable {
	virtual ~Callable() {}
	virtual int call(int x) const = 0;
};
struct AddOne : Callable {
	int call(int x) const override { return addOne(x); }
};

void BM_StdFunction(benchmark::State& state) {
	std::function<int(int)> f(addOne);
	int x = 0;
	for (auto _ : state) benchmark::DoNotOptimize(x = f(x));
}
BENCHMARK(BM_StdFunction);

void BM_SharedCopyPlusVirtual(benchmark::State& state) {
	std::shared_ptr<Callable> holder = std::make_shared<AddOne>();
	int x = 0;
	for (auto _ : state) {
		// The copy dies at the end of each iteration, so both the increment and the decrement are
		// timed.
		std::shared_ptr<Callable> local = holder;
		benchmark::DoNotOptimize(x = local->call(x));
	}
}
BENCHMARK(BM_SharedCopyPlusVirtual);

void BM_FunctionPointer(benchmark::State& state) {
	Function<int (*)(int)> f(addOne);
	int x = 0;
	for (auto _ : state) benchmark::DoNotOptimize(x = f(x));
}
BENCHMARK(BM_FunctionPointer);

void BM_FunctionMemberRaw(benchmark::State& state) {
	Target target;
	// f gets a plain pointer to a local; target is declared first and so outlives it.
	Function<int (*)(int)> f(&Target::add, &target);
	int x = 0;
	for (auto _ : state) benchmark::DoNotOptimize(x = f(x));
}
BENCHMARK(BM_FunctionMemberRaw);

void BM_FunctionMemberShared(benchmark::State& state) {
	// No other owner is kept here, so the Target lives only as long as f holds it.
	Function<int (*)(int)> f(&Target::add, std::make_shared<Target>());
	int x = 0;
	for (auto _ : state) benchmark::DoNotOptimize(x = f(x));
}
BENCHMARK(BM_FunctionMemberShared);

void BM_FunctionMemberWeak(benchmark::State& state) {
	// This owner must last through the loop, or the weak pointer would have expired before the
	// first call.
	auto target = std::make_shared<Target>();
	Function<int (*)(int)> f(&Target::add, std::weak_ptr<Target>(target));
	int x = 0;
	for (auto _ : state) benchmark::DoNotOptimize(x = f(x));
}
BENCHMARK(BM_FunctionMemberWeak);

void BM_FunctionLambda(benchmark::State& state) {
	Function<int (*)(int)> f([](int x) { return addOne(x); });
	int x = 0;
	for (auto _ : state) benchmark::DoNotOptimize(x = f(x));
}
BENCHMARK(BM_FunctionLambda);

void BM_FunctionCopy(benchmark::State& state) {
	Function<int (*)(int)> f([](int x) { return addOne(x); });
	for (auto _ : state) {
		Function<int (*)(int)> copy(f);
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_FunctionCopy);

void BM_SharedPointerCopy(benchmark::State& state) {
	std::shared_ptr<Callable> holder = std::make_shared<AddOne>();
	for (auto _ : state) {
		std::shared_ptr<Callable> copy(holder);
		benchmark::DoNotOptimize(copy);
	}
}
BENCHMARK(BM_SharedPointerCopy);

}  // namespace

BENCHMARK_MAIN();
