/*
 * Tests a mutex that owns its value and refuses further use once an exception has escaped while it
 * was held. Access goes through with(), which runs a body under the lock, or through lock(), which
 * hands out a guard; both report a poisoned lock as an error. A body's own result is nested inside
 * the result of with(), so a failed body and a failed lock stay distinguishable. The last test
 * reaches the same behaviour through a shared library handle.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/base/poison_mutex.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

TEST(PoisonMutex, ErrorResultsDoNotPoisonButAThrowDoes) {
    PoisonMutex<int> counter(0);
    auto failed = counter.with([](int&) -> CoreResult<int> { return std::unexpected(CoreError::not_found("book 1")); });
    ASSERT_TRUE(failed);  // the lock was fine; the body's own error is its result
    EXPECT_FALSE(failed->has_value());
    EXPECT_FALSE(counter.is_poisoned());

    EXPECT_THROW(counter.with([](int& value) {
        // The value is changed before the throw, which is the half-done state that later callers
        // must not see.
        ++value;
        throw std::logic_error("bug");
    }),
                 std::logic_error);
    EXPECT_TRUE(counter.is_poisoned());
    auto later = counter.with([](int& value) { return value; });
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().text(), "poisoned lock: another task failed inside");
    EXPECT_FALSE(counter.lock());
}

TEST(PoisonMutex, GuardHeldAcrossAThrowPoisons) {
    PoisonMutex<int> value(1);
    try {
        auto guard = value.lock();
        ASSERT_TRUE(guard);
        **guard = 2;
        // Unwinding destroys the guard before the handler is entered, so the poisoning is already
        // done when is_poisoned() is asked.
        throw std::runtime_error("bug");
    } catch (const std::runtime_error&) {
    }
    EXPECT_TRUE(value.is_poisoned());
}

TEST(PoisonMutex, OneHolderAtATime) {
    PoisonMutex<long> total(0L);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) (void)total.with([](long& value) { value = value + 1; });
        });
    }
    for (auto& thread : threads) thread.join();
    // 4 threads times 10000 additions give 40000; a lost update in the unsynchronised read and
    // write would show up as a smaller sum.
    EXPECT_EQ(*total.with([](long& value) { return value; }), 40000L);
}

TEST(PoisonMutex, SharedLibraryIsPoisonedForEveryHandle) {
    testing::TempFolder folder;
    auto opened = open_library(folder.path());
    ASSERT_TRUE(opened);
    SharedLibrary sync_handle = *opened;
    SharedLibrary command_handle = *opened;
    auto missing = command_handle->with([](Library& library) {
        return library.connection.execute("UPDATE books SET starred = 1 WHERE id = ?1", 42);
    });
    ASSERT_TRUE(missing);
    // The first star unwraps the lock's result and the second the statement's: an UPDATE that
    // matches no row is a success with 0 changes.
    EXPECT_EQ(**missing, 0);
    EXPECT_THROW(command_handle->with([](Library&) { throw std::runtime_error("bug"); }), std::runtime_error);
    EXPECT_FALSE(sync_handle->lock());
}

}  // namespace
}  // namespace lekta
