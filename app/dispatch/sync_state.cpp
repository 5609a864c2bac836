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

std::string Sync::status_json() const {
    std::lock_guard lock(status_mutex_);
    return status_json_;
}

void Sync::set_status_json(std::string json) {
    std::lock_guard lock(status_mutex_);
    status_json_ = std::move(json);
}

}  // namespace lekta::app
