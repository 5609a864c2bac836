#pragma once

// Ratios measured in rounds: each round times the compared pieces of work one after the other,
// so that a machine whose speed swings from minute to minute moves both sides of a ratio alike;
// the median over the rounds is reported.

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace lekta::bench {

inline double milliseconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

inline double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace lekta::bench
