#pragma once

// The sync clock: every stamp this device gives a journal field is a reading of it. It is the
// system clock in milliseconds plus an offset that the sync rounds set from the account
// server's answers, so that devices with wrong clocks still agree on the order of changes.

#include <cstdint>

#include "core/base/poison_mutex.hpp"

namespace lekta {

// The offset (ms) of the sync clock from the system clock; 0 at start. The application's sync
// state holds one, behind this mutex of its own.
using SyncClockOffset = PoisonMutex<std::int64_t>;

// Milliseconds since 1970 by the system clock; 0 before 1970.
std::int64_t system_clock_millis();

// The current stamp: the system clock plus the offset (0 when its mutex is poisoned). The
// offset can be any 64-bit value a server made it, so the sum wraps around instead of
// overflowing.
std::int64_t read_sync_clock(SyncClockOffset& offset);

// The same sum for a given clock reading.
std::int64_t add_clock_offset(std::int64_t millis, std::int64_t offset);

}  // namespace lekta
