#pragma once

// The account access of one test device: a server address, its kind and a session kept in
// memory, so that one test process can be several devices of one account.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/account/account_access.hpp"

namespace lekta::testing {

class MemorySession {
public:
    explicit MemorySession(std::optional<std::string> session) : held_(std::make_shared<Held>()) {
        held_->session = std::move(session);
    }

    std::optional<std::string> session() const {
        std::lock_guard lock(held_->mutex);
        return held_->session;
    }

    // An access to the server at base_url under this session; forgetting it empties the session.
    app::AccountAccess access(std::string base_url, app::ServerKind kind) const {
        app::AccountAccess access;
        access.base_url = std::move(base_url);
        access.kind = kind;
        access.load_session = [held = held_]() -> std::expected<std::optional<std::string>, std::string> {
            std::lock_guard lock(held->mutex);
            return held->session;
        };
        access.forget_session = [held = held_]() -> std::expected<void, std::string> {
            std::lock_guard lock(held->mutex);
            held->session.reset();
            return {};
        };
        return access;
    }

private:
    struct Held {
        std::mutex mutex;
        std::optional<std::string> session;
    };
    std::shared_ptr<Held> held_;
};

}  // namespace lekta::testing
