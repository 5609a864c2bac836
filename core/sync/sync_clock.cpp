/*
 * Reads the system clock in milliseconds and shifts it by the shared offset, which is locked only
 * while it is copied.
 */
#include "core/sync/sync_clock.hpp"

#include <chrono>

namespace lekta {

std::int64_t system_clock_millis() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return millis < 0 ? 0 : static_cast<std::int64_t>(millis);
}

std::int64_t add_clock_offset(std::int64_t millis, std::int64_t offset) {
    // Unsigned addition wraps, where signed overflow would be undefined: the largest 64-bit value
    // plus 1 gives the smallest.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(millis) + static_cast<std::uint64_t>(offset));
}

std::int64_t read_sync_clock(SyncClockOffset& offset) {
    std::int64_t shift = 0;
    if (auto guard = offset.lock()) shift = **guard;
    return add_clock_offset(system_clock_millis(), shift);
}

}  // namespace lekta
