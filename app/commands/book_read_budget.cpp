/*
 * Limits the memory that reads of one book take together. reserve waits until the book has room,
 * books the bytes and returns a hold whose deleter calls release, which wakes the waiting reads.
 * The counts per file id are shared between threads and guarded by one mutex.
 */
#include "app/commands/book_read_budget.hpp"

#include <algorithm>

namespace lekta::app {

std::shared_ptr<void> BookReadBudget::reserve(std::int64_t file_id, std::uint64_t bytes,
                                              std::chrono::milliseconds patience) {
    {
        std::unique_lock lock(mutex_);
        const bool room = room_.wait_for(lock, patience, [&] {
            const auto found = held_.find(file_id);
            const std::uint64_t held = found == held_.end() ? 0 : found->second;
            // Comparing with budget_ - bytes avoids an overflowing sum, and bytes <= budget_ keeps
            // the subtraction from wrapping. With 128 MiB of budget and 100 held, 28 more fit and
            // 40 wait.
            return held == 0 || (bytes <= budget_ && held <= budget_ - bytes);
        });
        if (!room) return nullptr;
        // Still under the lock of the check above, so no other read can take the same room.
        held_[file_id] += bytes;
    }
    // The hold points at the budget only to be non-null; the budget outlives every hold.
    return std::shared_ptr<void>(static_cast<void*>(this), [this, file_id, bytes](void*) { release(file_id, bytes); });
}

void BookReadBudget::release(std::int64_t file_id, std::uint64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        const auto found = held_.find(file_id);
        if (found == held_.end()) return;
        found->second -= std::min(bytes, found->second);
        if (found->second == 0) held_.erase(found);
    }
    // Waiters for different books share this condition, so waking just one could pick a read that
    // still has no room.
    room_.notify_all();
}

std::uint64_t BookReadBudget::held(std::int64_t file_id) const {
    std::lock_guard lock(mutex_);
    const auto found = held_.find(file_id);
    return found == held_.end() ? 0 : found->second;
}

BookReadBudget& BookReadBudget::shared() {
    // Never deleted, so holds released late in the shutdown still find it.
    static auto* budget = new BookReadBudget();
    return *budget;
}

}  // namespace lekta::app
