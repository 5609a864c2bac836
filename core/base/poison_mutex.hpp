#pragma once

// A mutex around a value that becomes unusable when a body fails abnormally (throws) while
// holding it: the value may be half-changed, so every later attempt is refused with
// kPoisonedLockText. An ordinary error result of a body is not a failure of this kind and
// never poisons the mutex.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace lekta {

inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";

struct PoisonedLock {
    std::string text() const { return std::string(kPoisonedLockText); }
};

template <typename T>
class PoisonMutex {
public:
    // Holds the lock; a guard destroyed while an exception unwinds poisons the mutex.
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : lock_(std::move(other.lock_)), owner_(std::exchange(other.owner_, nullptr)),
              exceptions_(other.exceptions_) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        Guard(std::unique_lock<std::mutex> lock, PoisonMutex* owner)
            : lock_(std::move(lock)), owner_(owner), exceptions_(std::uncaught_exceptions()) {}

        std::unique_lock<std::mutex> lock_;
        PoisonMutex* owner_;
        int exceptions_;
    };

    template <typename... Args>
    explicit PoisonMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    // Waits for the lock; refuses once poisoned.
    std::expected<Guard, PoisonedLock> lock() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (poisoned_) return std::unexpected(PoisonedLock{});
        return Guard(std::move(lock), this);
    }

    // Runs the body with the value locked and gives what it gives. An exception from the body
    // poisons the mutex and goes on to the caller.
    template <typename Body>
    auto with(Body&& body) -> std::expected<std::invoke_result_t<Body, T&>, PoisonedLock> {
        auto guard = lock();
        if (!guard) return std::unexpected(guard.error());
        if constexpr (std::is_void_v<std::invoke_result_t<Body, T&>>) {
            std::forward<Body>(body)(**guard);
            return {};
        } else {
            return std::forward<Body>(body)(**guard);
        }
    }

    bool is_poisoned() const { return poisoned_; }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace lekta
