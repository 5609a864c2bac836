#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <mutex>

#include <gtest/gtest.h>

#include "app/dispatch/blocking_pool.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, AJobWaitingOnALockNeverKeepsAnotherFromStarting) {
    BlockingPool pool(200ms);
    std::mutex held;
    std::unique_lock hold(held);
    std::promise<void> first_started, second_done;
    pool.submit([&] {
        first_started.set_value();
        std::lock_guard wait(held);  // blocks until the test lets go
    });
    first_started.get_future().wait();
    pool.submit([&] { second_done.set_value(); });
    EXPECT_EQ(second_done.get_future().wait_for(5s), std::future_status::ready);
    hold.unlock();
}

TEST(BlockingPool, RunsEveryJobOfABurst) {
    BlockingPool pool(200ms);
    constexpr int jobs = 200;
    std::latch done(jobs);
    std::atomic<int> ran = 0;
    for (int i = 0; i < jobs; ++i)
        pool.submit([&] {
            ++ran;
            done.count_down();
        });
    done.wait();
    EXPECT_EQ(ran.load(), jobs);
}

}  // namespace
}  // namespace lekta::app
