#include "app/dispatch/sync_state.hpp"

#include <chrono>

namespace lekta::app {

void WakeSignal::notify() {
    std::lock_guard lock(mutex_);
    pending_ = true;
    changed_.notify_one();
}

bool WakeSignal::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    bool woken = changed_.wait_for(lock, limit, [&] { return pending_; });
    pending_ = false;
    return woken;
}

bool WakeSignal::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

std::int64_t Sync::clock_offset_ms() const {
    std::lock_guard lock(clock_mutex_);
    return clock_offset_ms_;
}

void Sync::set_clock_offset_ms(std::int64_t offset) {
    std::lock_guard lock(clock_mutex_);
    clock_offset_ms_ = offset;
}

std::string Sync::status_json() const {
    std::lock_guard lock(status_mutex_);
    return status_json_;
}

void Sync::set_status_json(std::string json) {
    std::lock_guard lock(status_mutex_);
    status_json_ = std::move(json);
}

std::int64_t read_sync_clock(const Sync& sync) {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    return now + sync.clock_offset_ms();
}

}  // namespace lekta::app
