// Latency from IOWorker::postEvent to the start of the callback on a pool thread,
// one event at a time (the pool idle between events, as in a request-driven
// program), with the median and 99th percentile of all events as counters.
#include "Plinth/Network/IOWorker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using Public::Network::IOWorker;

namespace {

typedef std::chrono::steady_clock Clock;

struct StartParam : public IOWorker::EventParam {
	std::atomic<int64_t> startedNs{0};
};

double percentileUs(std::vector<int64_t>& samples, double fraction) {
	if (samples.empty()) return 0;
	size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
	std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
	return static_cast<double>(samples[index]) / 1000.0;
}

void BM_PostToCallbackStart(benchmark::State& state) {
	IOWorker pool(IOWorker::ThreadNum(static_cast<uint32_t>(state.range(0))));
	std::shared_ptr<StartParam> param = std::make_shared<StartParam>();
	IOWorker::EventCallback callback([](const std::shared_ptr<IOWorker::EventParam>& got) {
		static_cast<StartParam*>(got.get())
			->startedNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(),
							  std::memory_order_release);
	});
	std::vector<int64_t> latencies;
	latencies.reserve(200000);

	for (auto _ : state) {
		param->startedNs.store(0, std::memory_order_relaxed);
		int64_t postedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
		pool.postEvent(callback, param);
		int64_t startedNs;
		while ((startedNs = param->startedNs.load(std::memory_order_acquire)) == 0) std::this_thread::yield();
		latencies.push_back(startedNs - postedNs);
	}

	state.counters["p50_us"] = percentileUs(latencies, 0.50);
	state.counters["p99_us"] = percentileUs(latencies, 0.99);
}
BENCHMARK(BM_PostToCallbackStart)->Arg(1)->Arg(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
