// p50 and p99 of round-trip samples, for the benchmarks that time requests one by one.
#pragma once

#include <algorithm>
#include <vector>

namespace ZlBench {

struct Percentiles {
	double p50 = 0, p99 = 0;
};

inline Percentiles percentiles(std::vector<double> samplesUs) {
	Percentiles result;
	if (samplesUs.empty()) return result;
	std::sort(samplesUs.begin(), samplesUs.end());
	result.p50 = samplesUs[samplesUs.size() / 2];
	result.p99 = samplesUs[std::min(samplesUs.size() - 1, samplesUs.size() * 99 / 100)];
	return result;
}

}  // namespace ZlBench
