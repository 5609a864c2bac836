#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "app/dispatch/blocking_pool.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;

TEST(BlockingPool, AJobWaitingOnALockNeverKeepsAnotherFromStarting) {
    BlockingPool pool(200ms);
    // Shared with the jobs, which run on detached threads and may still be finishing with it
    // after the test has seen what it waits for.
    struct Shared {
        std::mutex held;
        std::promise<void> first_started, second_done;
    };
    auto shared = std::make_shared<Shared>();
    std::unique_lock hold(shared->held);
    auto first_started = shared->first_started.get_future();
    auto second_done = shared->second_done.get_future();
    pool.submit([shared] {
        shared->first_started.set_value();
        std::lock_guard wait(shared->held);  // blocks until the test lets go
    });
    first_started.wait();
    pool.submit([shared] { shared->second_done.set_value(); });
    EXPECT_EQ(second_done.wait_for(5s), std::future_status::ready);
    hold.unlock();
}

TEST(BlockingPool, RunsEveryJobOfABurst) {
    BlockingPool pool(200ms);
    constexpr int jobs = 200;
    // Shared with the jobs, which may still be inside count_down when the wait returns.
    struct Shared {
        std::latch done{jobs};
        std::atomic<int> ran = 0;
    };
    auto shared = std::make_shared<Shared>();
    for (int i = 0; i < jobs; ++i)
        pool.submit([shared] {
            ++shared->ran;
            shared->done.count_down();
        });
    shared->done.wait();
    EXPECT_EQ(shared->ran.load(), jobs);
}

}  // namespace
}  // namespace lekta::app
