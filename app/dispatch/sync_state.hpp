#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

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
// clock and the current status as the page receives it.
class Sync {
public:
    WakeSignal& wake_signal() { return wake_; }
    void wake() { wake_.notify(); }

    // The sync clock's offset; read_sync_clock (core/sync) reads the clock through it.
    SyncClockOffset& clock_offset() { return clock_offset_; }

    // The current status as its JSON text, {"state":"unavailable"} at start.
    std::string status_json() const;
    void set_status_json(std::string json);

private:
    WakeSignal wake_;
    SyncClockOffset clock_offset_{std::int64_t{0}};
    mutable std::mutex status_mutex_;
    std::string status_json_ = R"({"state":"unavailable"})";
};

}  // namespace lekta::app
