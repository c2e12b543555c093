#pragma once
// The latency counters of the benchmarks: the 50th and 99th percentiles and the largest of the samples of
// one run, in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace relio::bench {

// Sorts `microseconds` and sets the counters "p50_us", "p99_us" and "max_us"; no counter without samples.
inline void ReportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
  if (microseconds.empty()) return;
  std::sort(microseconds.begin(), microseconds.end());
  const std::size_t count = microseconds.size();
  state.counters["p50_us"] = microseconds[count / 2];
  state.counters["p99_us"] = microseconds[std::min(count - 1, count * 99 / 100)];
  state.counters["max_us"] = microseconds.back();
}

}  // namespace relio::bench
