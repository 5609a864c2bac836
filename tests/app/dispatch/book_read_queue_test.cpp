/*
 * Puts forty short jobs through a queue of two workers and checks that two run at once but never
 * more, and that they start nearly in the order they were submitted.
 */
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/dispatch/book_read_queue.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;

TEST(BookReadQueue, RunsAFixedNumberAtOnceInTheOrderTheyCame) {
    BookReadQueue queue(2);
    constexpr int jobs = 40;
    std::latch done(jobs);
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::mutex mutex;
    std::vector<int> started;
    for (int i = 0; i < jobs; ++i) {
        queue.submit([&, i] {
            {
                std::lock_guard lock(mutex);
                started.push_back(i);
            }
            const int now = ++running;
            int seen = most.load();
            // A failed exchange loads the current peak into seen, so the loop ends once the peak
            // is at least now.
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            // Gives the other worker time to overlap; otherwise the peak could stay at 1.
            std::this_thread::sleep_for(2ms);
            --running;
            done.count_down();
        });
    }
    done.wait();
    EXPECT_EQ(most.load(), 2);
    ASSERT_EQ(started.size(), static_cast<std::size_t>(jobs));
    // Two workers take jobs from the front: no job starts more than one place early.
    for (int i = 0; i < jobs; ++i) EXPECT_LE(std::abs(started[i] - i), 1) << i;
}

}  // namespace
}  // namespace lekta::app
