/*
 * Keeps one process-wide configuration behind a reader-writer lock: reading returns a copy taken
 * under the shared lock, and setting swaps in a whole new value under the exclusive one. The value
 * starts out from two build macros the first time the slot is used.
 */
#include "app/account/account_client_config.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

// Build settings, given by CMake to this file only.
#ifndef LEKTA_ACCOUNT_SERVER_URL
#error "LEKTA_ACCOUNT_SERVER_URL must be defined by the build"
#endif
#ifndef LEKTA_ACCOUNT_SERVER_CA
#error "LEKTA_ACCOUNT_SERVER_CA must be defined by the build"
#endif

namespace lekta::app {

namespace {

struct ConfigSlot {
    std::shared_mutex mutex;
    AccountClientConfig config = AccountClientConfig::configured();
};

ConfigSlot& config_slot() {
    static ConfigSlot slot;
    return slot;
}

}  // namespace

AccountClientConfig AccountClientConfig::configured() {
    AccountClientConfig config;
    config.default_server_url = LEKTA_ACCOUNT_SERVER_URL;
    config.extra_ca_file = LEKTA_ACCOUNT_SERVER_CA;
    return config;
}

AccountClientConfig account_client_config() {
    auto& slot = config_slot();
    std::shared_lock lock(slot.mutex);
    return slot.config;
}

void set_account_client_config(AccountClientConfig config) {
    auto& slot = config_slot();
    std::unique_lock lock(slot.mutex);
    // The old value lands in the parameter, which outlives the lock, so its strings are freed with
    // the mutex already released.
    std::swap(slot.config, config);
}

}  // namespace lekta::app
