#include "app/sync/sync_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lekta::app {
namespace {

using namespace std::chrono_literals;

// Counts the rounds of a task; a round can be held at a gate until the test lets it end.
class RoundCounter {
public:
    SyncRound round(bool throw_in_round = false) {
        return [this, throw_in_round] {
            std::unique_lock lock(mutex_);
            ++rounds_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !held_; });
            if (throw_in_round) throw std::runtime_error("boom");
        };
    }

    // Waits (generously) until at least `count` rounds have started; gives the count.
    int wait_for_rounds(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return rounds_ >= count; });
        return rounds_;
    }
    int rounds() {
        std::lock_guard lock(mutex_);
        return rounds_;
    }
    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int rounds_ = 0;
    bool held_ = false;
};

TEST(SyncTask, RunsARoundAtOnceAndAnotherOnEachWakeUp) {
    // The counter outlives the detached task, which runs until the process ends.
    static RoundCounter counter;
    auto sync = std::make_shared<Sync>();
    start_sync_task(sync, counter.round());

    ASSERT_EQ(counter.wait_for_rounds(1), 1);
    sync->wake();
    ASSERT_EQ(counter.wait_for_rounds(2), 2);
    sync->wake();
    ASSERT_EQ(counter.wait_for_rounds(3), 3);

    // Wake-ups that come while a round runs start exactly one more round after it.
    counter.hold(true);
    sync->wake();
    ASSERT_EQ(counter.wait_for_rounds(4), 4);
    sync->wake();
    sync->wake();
    sync->wake();
    counter.hold(false);
    ASSERT_EQ(counter.wait_for_rounds(5), 5);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(counter.rounds(), 5);
    EXPECT_FALSE(sync->wake_signal().pending());
}

TEST(SyncTask, AFailingRoundIsReportedAndTheTaskGoesOn) {
    static RoundCounter counter;
    auto sync = std::make_shared<Sync>();
    ::testing::internal::CaptureStderr();
    start_sync_task(sync, counter.round(/*throw_in_round=*/true));
    ASSERT_EQ(counter.wait_for_rounds(1), 1);
    sync->wake();
    ASSERT_EQ(counter.wait_for_rounds(2), 2);
    sync->wake();
    ASSERT_EQ(counter.wait_for_rounds(3), 3);
    const std::string stderr_text = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(stderr_text.starts_with("sync stopped: boom\nsync stopped: boom\n")) << stderr_text;
}

TEST(SyncTask, AnEmptyRoundWaitsForWakeUps) {
    auto sync = std::make_shared<Sync>();
    start_sync_task(sync, SyncRound{});
    sync->wake();
    // The task takes the wake-up and goes back to waiting.
    for (int i = 0; i < 300 && sync->wake_signal().pending(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(sync->wake_signal().pending());
}

}  // namespace
}  // namespace lekta::app
