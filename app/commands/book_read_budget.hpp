#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace lekta::app {

// The most bytes of one open book's entries that are in memory at once: being read, or read
// and answered but not yet taken by the web view. A chapter (at most 64 MiB) always fits.
inline constexpr std::uint64_t kBookReadBudget = 128ull * 1024 * 1024;

// How long a read waits for room in its book's budget before it gives up.
inline constexpr std::chrono::seconds kBookReadPatience{30};

// Counts the bytes of each open book's reads against kBookReadBudget. Together with the
// fixed number of readers (BookReadQueue) it bounds what all requests of a book make the
// process hold, not only what one request does.
class BookReadBudget {
public:
    explicit BookReadBudget(std::uint64_t budget = kBookReadBudget) : budget_(budget) {}

    // Takes `bytes` of the book's budget, waiting while the book's other reads leave too little
    // room (a read that finds the book holding nothing always proceeds). The hold gives the
    // bytes back when its last copy goes; null when the wait lasted longer than `patience`.
    std::shared_ptr<void> reserve(std::int64_t file_id, std::uint64_t bytes,
                                  std::chrono::milliseconds patience = kBookReadPatience);

    // Bytes the book holds now (for tests).
    std::uint64_t held(std::int64_t file_id) const;

    // The process-wide budget of the application.
    static BookReadBudget& shared();

private:
    void release(std::int64_t file_id, std::uint64_t bytes);

    std::uint64_t budget_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::map<std::int64_t, std::uint64_t> held_;
};

}  // namespace lekta::app
