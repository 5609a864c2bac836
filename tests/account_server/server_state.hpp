#pragma once

// Everything the /v1/ routes read and change, behind the server's one state lock.

#include <chrono>
#include <cstdint>

#include "account_state.hpp"
#include "circle_state.hpp"
#include "file_store.hpp"
#include "settings.hpp"
#include "sync_state.hpp"

namespace lekta::test_server {

struct ServerState {
    Settings settings;
    AccountState accounts;
    SyncState sync;
    FileStore files;
    CircleState circles;

    void reset() {
        settings = {};
        accounts = {};
        sync = {};
        circles = {};
        files.clear();
    }

    // The server clock in Unix seconds: the set clock, else the real time.
    std::int64_t now() const {
        if (settings.clock) return *settings.clock;
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace lekta::test_server
