/*
 * Splits a range of items into contiguous parts and runs them on the calling thread and on threads
 * started for the call. The threads share the caller's work function and the local state by
 * reference, so all of them are joined before the function returns or throws, and work must bear
 * being called from several threads at once.
 */
#include "core/base/work_in_parts.hpp"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace lekta {

namespace {

constexpr std::size_t kMostParts = 4;

}  // namespace

std::size_t part_count(std::size_t count, std::size_t spread_from) {
    if (count < spread_from || count < 2) return 1;
    // hardware_concurrency may give 0 when the number is not known.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min({cores, kMostParts, count});
}

void work_in_parts(std::size_t count, std::size_t parts,
                   const std::function<void(std::size_t part, std::size_t begin, std::size_t end)>& work) {
    parts = std::max<std::size_t>(parts, 1);
    // Rounded up, so late parts may be short or empty: 5 items in 4 parts give [0,2), [2,4), [4,5)
    // and [5,5), and work is called for the empty one too.
    const std::size_t per_part = (count + parts - 1) / parts;
    const auto bounds = [&](std::size_t part) {
        const std::size_t begin = std::min(count, part * per_part);
        return std::pair{begin, std::min(count, begin + per_part)};
    };
    // A part's exception is kept and thrown once every part is done: a thread that let it
    // escape would end the program.
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](std::size_t part) {
        const auto [begin, end] = bounds(part);
        try {
            work(part, begin, end);
        } catch (...) {
            // Each part writes only its own slot, so no lock is needed.
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts);
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(run, part);
        } catch (const std::system_error&) {
            run(part);
        }
    }
    run(0);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace lekta
