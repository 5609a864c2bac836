#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <string>

#include "app/dispatch/app_state.hpp"
#include "app/dispatch/sync_status.hpp"
#include "core/base/poison_mutex.hpp"
#include "core/db/library.hpp"
#include "core/sync/sync_clock.hpp"

namespace lekta::app {

// A notify-one wake-up that remembers at most one pending signal.
class WakeSignal {
public:
    void notify();
    // Waits until a signal is pending or the time passes; consumes the signal. True when woken.
    bool wait_for(std::chrono::milliseconds limit);
    bool pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool pending_ = false;
};

// The managed sync state: the sync task's wake-up, the sync clock's offset from the local
// clock and the status last reported to the page. A thread that holds the library lock may
// take the offset's or the status's mutex, one at a time, never the other way round.
class Sync {
public:
    WakeSignal& wake_signal() { return wake_; }
    // Never blocks; allowed under any lock.
    void wake() { wake_.notify(); }

    // The sync clock's offset; read_sync_clock (core/sync) reads the clock through it.
    SyncClockOffset& clock_offset() { return clock_offset_; }

    // A copy of the current status; "unavailable" at start and when its mutex is poisoned.
    SyncStatus current_status();
    // Stores the status unless `changed` is false and it equals the stored one; true when the
    // event is to be sent (always, once the mutex is poisoned, without storing).
    bool store_status(const SyncStatus& status, bool changed);

private:
    WakeSignal wake_;
    SyncClockOffset clock_offset_{std::int64_t{0}};
    PoisonMutex<SyncStatus> status_{SyncUnavailable{}};
};

// A copy of the current status.
inline SyncStatus current_sync_status(Sync& sync) { return sync.current_status(); }

// Stores the status as the current one and sends the event "sync" {status, changed} to the
// sink, unless `changed` is false and the status is the stored one. The status mutex is
// released before the event goes out; a failure to emit is ignored.
void emit_sync_event(Sync& sync, EventSink& events, const SyncStatus& status, bool changed);

// The payload of the event "sync": {"status": ..., "changed": ...}.
std::string sync_event_json(const SyncStatus& status, bool changed);

// The library locked for one database step of sync; the poisoned-lock text once poisoned.
using LibraryGuard = PoisonMutex<Library>::Guard;
std::expected<LibraryGuard, std::string> lock_library(PoisonMutex<Library>& library);

}  // namespace lekta::app
