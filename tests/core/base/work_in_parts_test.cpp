/*
 * Tests a helper that divides a range of items among threads and waits for them, and the function
 * that decides how many parts an amount of work deserves. The callback gets its part number and a
 * half-open range of indexes, and may run at the same time as the others. The tests therefore
 * count visits in atomics and collect other records under a mutex, and examine them after the call
 * has returned.
 */
#include "core/base/work_in_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lekta {
namespace {

// What one callback was given and which thread it ran on, kept for checking after the call.
struct PartSeen {
    std::size_t part;
    std::size_t begin;
    std::size_t end;
    std::thread::id thread;
};

// Every item is worked on exactly once, the parts are contiguous and follow one another, part 0
// runs on the calling thread and the others elsewhere.
TEST(WorkInParts, EachItemOnceInContiguousParts) {
    struct Case {
        std::size_t count;
        std::size_t parts;
    };
    // The cases include no items at all, amounts that do not divide evenly, and fewer items than
    // parts: with 2 items in 4 parts some ranges must be empty, yet all 4 callbacks still run.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{5, 1}, Case{5, 4}, Case{4099, 4}, Case{4099, 3}, Case{2, 4}}) {
        std::vector<std::atomic<int>> visits(c.count);
        std::mutex guard;
        std::vector<PartSeen> seen;
        work_in_parts(c.count, c.parts, [&](std::size_t part, std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) ++visits[i];
            // Parts append concurrently, and an unguarded push_back would be a data race.
            std::lock_guard lock(guard);
            seen.push_back({part, begin, end, std::this_thread::get_id()});
        });
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(visits[i], 1) << c.count << "/" << c.parts << " item " << i;
        ASSERT_EQ(seen.size(), c.parts) << c.count;
        // Parts finish in no fixed order, so they are put in order before the ranges are chained.
        std::sort(seen.begin(), seen.end(), [](const PartSeen& a, const PartSeen& b) { return a.part < b.part; });
        std::size_t next = 0;
        for (const PartSeen& part : seen) {
            EXPECT_EQ(part.begin, next) << c.count << "/" << c.parts << " part " << part.part;
            EXPECT_LE(part.begin, part.end);
            // Each range must start where the previous one ended; starting at 0 and finishing at
            // count, this rules out both gaps and overlaps.
            next = part.end;
            const bool here = part.thread == std::this_thread::get_id();
            EXPECT_EQ(here, part.part == 0) << c.count << "/" << c.parts << " part " << part.part;
        }
        EXPECT_EQ(next, c.count);
    }
}

// An exception of a part reaches the caller once every part is done; of two, the first part's.
TEST(WorkInParts, APartsExceptionIsThrownHereAfterEveryPart) {
    std::vector<std::atomic<int>> visits(400);
    try {
        work_in_parts(visits.size(), 4, [&](std::size_t part, std::size_t begin, std::size_t end) {
            // The visits are counted before the throw, so the final check shows that neither
            // exception kept another part from doing its items.
            for (std::size_t i = begin; i < end; ++i) ++visits[i];
            // The later part may well throw earlier in time; the part number, not the clock,
            // decides which exception is passed on.
            if (part == 3) throw std::runtime_error("third");
            if (part == 1) throw std::runtime_error("first");
        });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "first");
    }
    for (std::size_t i = 0; i < visits.size(); ++i) EXPECT_EQ(visits[i], 1) << i;
}

TEST(WorkInParts, SmallAmountsAreOnePart) {
    EXPECT_EQ(part_count(0, 2048), 1u);
    EXPECT_EQ(part_count(2047, 2048), 1u);
    // A minimum of zero must not lead to a division by zero.
    EXPECT_EQ(part_count(1, 0), 1u);
    // By size alone 100000 items would fill 48 parts of 2048, but the result is capped at 4. The
    // exact number is left open between 1 and that cap.
    const std::size_t large = part_count(100000, 2048);
    EXPECT_GE(large, 1u);
    EXPECT_LE(large, 4u);
}

}  // namespace
}  // namespace lekta
