#pragma once

// Ratios measured in rounds: each round times the compared pieces of work one after the other,
// so that a machine whose speed swings from minute to minute moves both sides of a ratio alike;
// the median over the rounds is reported.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace lekta::bench {

// The time of one call of `work`. What it answers is freed after the clock stops: freeing an
// answer is its caller's work, once done with it, not the call's.
template <typename Work>
double milliseconds_of(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = work();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(answer);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

inline double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace lekta::bench
