#include "core/base/background_release.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace lekta {
namespace {

using namespace std::chrono_literals;

// Its destruction waits until the test lets it go on, and then tells on which thread it ran.
struct SlowToFree {
    SlowToFree(std::shared_future<void> go, std::promise<std::thread::id>* freed) : go_on(std::move(go)), freed_on(freed) {}
    SlowToFree(const SlowToFree&) = delete;
    std::shared_future<void> go_on;
    std::promise<std::thread::id>* freed_on;
    ~SlowToFree() {
        const bool let_go = go_on.wait_for(10s) == std::future_status::ready;
        freed_on->set_value(let_go ? std::this_thread::get_id() : std::thread::id());
    }
};

TEST(ReleaseInBackground, TheLastHoldIsFreedOnAnotherThreadWithoutWaiting) {
    std::promise<void> go_on;
    std::promise<std::thread::id> freed_on;
    auto held = std::make_shared<const SlowToFree>(go_on.get_future().share(), &freed_on);
    // Freed here, the destructor would wait the whole ten seconds before this call returns.
    release_in_background(std::move(held));
    go_on.set_value();
    auto freed = freed_on.get_future();
    ASSERT_EQ(freed.wait_for(10s), std::future_status::ready);
    const std::thread::id on = freed.get();
    EXPECT_NE(on, std::thread::id()) << "freed before the call returned";
    EXPECT_NE(on, std::this_thread::get_id());
}

TEST(ReleaseInBackground, AHoldThatIsNotTheLastOnlyDropsItself) {
    auto kept = std::make_shared<const int>(7);
    release_in_background(kept);
    EXPECT_EQ(kept.use_count(), 1);
    EXPECT_EQ(*kept, 7);
    release_in_background(nullptr);
}

}  // namespace
}  // namespace lekta
