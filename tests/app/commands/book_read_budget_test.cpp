#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/book_read_budget.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;

TEST(BookReadBudget, HoldsGiveTheirBytesBackWhenTheyGo) {
    BookReadBudget budget(100);
    auto a = budget.reserve(1, 60);
    auto b = budget.reserve(1, 40);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(budget.held(1), 100u);
    auto copy = a;
    a.reset();
    EXPECT_EQ(budget.held(1), 100u) << "a copy still holds the bytes";
    copy.reset();
    EXPECT_EQ(budget.held(1), 40u);
    b.reset();
    EXPECT_EQ(budget.held(1), 0u);
}

TEST(BookReadBudget, AReadWaitsForRoomInItsOwnBookOnly) {
    BookReadBudget budget(100);
    auto full = budget.reserve(1, 80);
    // Another book is not held up.
    EXPECT_TRUE(budget.reserve(2, 80, 0ms));
    // The same book waits, and gives up when nothing makes room in time.
    EXPECT_FALSE(budget.reserve(1, 30, 50ms));
    // Room made while it waits lets it in.
    auto waiting = std::async(std::launch::async, [&] { return budget.reserve(1, 30, 10s) != nullptr; });
    std::this_thread::sleep_for(50ms);
    full.reset();
    EXPECT_TRUE(waiting.get());
}

TEST(BookReadBudget, AReadLargerThanTheBudgetProceedsAlone) {
    BookReadBudget budget(100);
    auto alone = budget.reserve(1, 500, 0ms);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(budget.reserve(1, 1, 20ms));
    alone.reset();
    EXPECT_TRUE(budget.reserve(1, 1, 0ms));
}

}  // namespace
}  // namespace lekta::app
