#pragma once

// Secrets in the desktop's secret store (the Secret Service, through libsecret): one text per
// service name and user name. A secret is never written anywhere else.

#include <expected>
#include <optional>
#include <string>

namespace lekta::app {

// Where a secret is kept: the attributes `service` and `username` of its item.
struct SecretEntry {
    std::string service;
    std::string username;
};

// Every failure reads "The keychain is unavailable: {the store's own description}".
using SecretStoreError = std::string;

// The store's own description of a failure, for callers that word their failures themselves.
struct SecretStoreFailure {
    std::string text;
};

// Connects to the secret store (once per process; later calls reuse the connection).
std::expected<void, SecretStoreFailure> open_secret_store();
// read_secret and write_secret with the store's own failure texts.
std::expected<std::optional<std::string>, SecretStoreFailure> lookup_secret(const SecretEntry& entry);
std::expected<void, SecretStoreFailure> store_secret(const SecretEntry& entry, const std::string& secret);

// The secret, or none when the store holds no such entry.
std::expected<std::optional<std::string>, SecretStoreError> read_secret(const SecretEntry& entry);
// Stores the secret in the default collection, replacing an earlier one of the entry.
std::expected<void, SecretStoreError> write_secret(const SecretEntry& entry, const std::string& secret);
// Deletes the entry; one that is not there counts as deleted.
std::expected<void, SecretStoreError> delete_secret(const SecretEntry& entry);

}  // namespace lekta::app
