#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "app/update/updater.hpp"

namespace lekta::app {

// A release that was found, downloaded and verified, waiting to be installed.
struct KeptUpdate {
    FoundUpdate update;
    std::string package;  // the verified bytes
};

// The slot for the one kept update, in memory only. Its lock serialises the update routines:
// a check holds it throughout, the exit handler only tries it.
class ReadyUpdate {
public:
    // Access to the slot while the lock is held.
    class Guard {
    public:
        std::optional<KeptUpdate>& operator*() const { return owner_->kept_; }
        std::optional<KeptUpdate>* operator->() const { return &owner_->kept_; }

    private:
        friend class ReadyUpdate;
        Guard(std::unique_lock<std::mutex> lock, ReadyUpdate* owner) : lock_(std::move(lock)), owner_(owner) {}
        std::unique_lock<std::mutex> lock_;
        ReadyUpdate* owner_;
    };

    // Waits for the lock.
    Guard lock() { return Guard(std::unique_lock<std::mutex>(mutex_), this); }
    // None when someone holds the lock.
    std::optional<Guard> try_lock() {
        std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return Guard(std::move(lock), this);
    }
    // Takes the kept update out, leaving the slot empty.
    std::optional<KeptUpdate> take() { return std::exchange(*lock(), std::nullopt); }

private:
    std::mutex mutex_;
    std::optional<KeptUpdate> kept_;
};

}  // namespace lekta::app
