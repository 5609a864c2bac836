/*
 * Passes the sync task's wake-up and the last reported status between threads. A new status goes
 * through emit_sync_event, which stores it first and sends the event only when store_status asks
 * for it. The wake-up flag and the status each have a mutex of their own.
 */
#include "app/dispatch/sync_state.hpp"

#include <chrono>
#include <exception>

namespace lekta::app {

void WakeSignal::notify() {
    std::lock_guard lock(mutex_);
    pending_ = true;
    changed_.notify_one();
}

bool WakeSignal::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate lets a notify that came before the wait end it at once, and keeps spurious
    // wake-ups from ending it.
    bool woken = changed_.wait_for(lock, limit, [&] { return pending_; });
    pending_ = false;
    return woken;
}

bool WakeSignal::pending() const {
    std::lock_guard lock(mutex_);
    return pending_;
}

SyncStatus Sync::current_status() {
    auto guard = status_.lock();
    if (!guard) return SyncUnavailable{};
    return **guard;
}

bool Sync::store_status(const SyncStatus& status, bool changed) {
    auto guard = status_.lock();
    if (!guard) return true;
    // With `changed` false, a repeated SyncWorking{2, 5} stops here, while SyncWorking{3, 5} is
    // stored and sent.
    if (!changed && **guard == status) return false;
    **guard = status;
    return true;
}

std::string sync_event_json(const SyncStatus& status, bool changed) {
    return R"({"status":)" + sync_status_json(status) + R"(,"changed":)" + (changed ? "true" : "false") + "}";
}

void emit_sync_event(Sync& sync, EventSink& events, const SyncStatus& status, bool changed) {
    if (!sync.store_status(status, changed)) return;
    try {
        events.emit("sync", sync_event_json(status, changed));
    } catch (const std::exception&) {
        // The page misses one update; the next event or sync_status brings it up to date.
    }
}

std::expected<LibraryGuard, std::string> lock_library(PoisonMutex<Library>& library) {
    auto guard = library.lock();
    if (!guard) return std::unexpected(guard.error().text());
    return std::move(*guard);
}

}  // namespace lekta::app
