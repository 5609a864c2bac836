#include "app/account/secret_store.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <thread>

namespace lekta::app {

namespace {

// Matched by attributes only, so entries that other programs (secret-tool) made for the same
// service and user are found too.
const SecretSchema* schema() {
    static const SecretSchema lekta_schema = {
        "app.lekta.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &lekta_schema;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

SecretStoreFailure failure_of(GError* raw) {
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    return {error && error->message ? error->message : "unknown error"};
}

SecretStoreError unavailable(const SecretStoreFailure& failure) { return "The keychain is unavailable: " + failure.text; }

// Whether the keyring named an item that it has not put on the bus yet: an item stored a moment
// before, by us or another program, is found before it can be deleted.
bool item_not_on_the_bus_yet(const GError* error) {
    return error->domain == G_DBUS_ERROR &&
           (error->code == G_DBUS_ERROR_UNKNOWN_INTERFACE || error->code == G_DBUS_ERROR_UNKNOWN_OBJECT ||
            error->code == G_DBUS_ERROR_UNKNOWN_METHOD);
}

// Removes every matching item; finding none is no error. An item that is not on the bus yet
// is asked for again a few times.
std::expected<void, SecretStoreFailure> clear_secret(const SecretEntry& entry) {
    constexpr int kTries = 5;
    for (int tried = 1;; ++tried) {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "service", entry.service.c_str(), "username",
                                   entry.username.c_str(), nullptr);
        if (!error) return {};
        if (tried == kTries || !item_not_on_the_bus_yet(error)) return std::unexpected(failure_of(error));
        g_error_free(error);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 * tried));
    }
}

}  // namespace

std::expected<void, SecretStoreFailure> open_secret_store() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (error) {
        if (service) g_object_unref(service);
        return std::unexpected(failure_of(error));
    }
    g_object_unref(service);
    return {};
}

std::expected<std::optional<std::string>, SecretStoreFailure> lookup_secret(const SecretEntry& entry) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", entry.service.c_str(),
                                                "username", entry.username.c_str(), nullptr);
    if (error) {
        if (secret) secret_password_free(secret);
        return std::unexpected(failure_of(error));
    }
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> text(secret);
    secret_password_free(secret);
    return text;
}

std::expected<void, SecretStoreFailure> store_secret(const SecretEntry& entry, const std::string& secret) {
    // Storing replaces only an item of the same schema; one that another program made for the
    // entry would stay beside ours and could be the one found.
    if (auto cleared = clear_secret(entry); !cleared) return cleared;
    GError* error = nullptr;
    const std::string label = entry.service + " (" + entry.username + ")";
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                               "service", entry.service.c_str(), "username", entry.username.c_str(), nullptr);
    if (error) return std::unexpected(failure_of(error));
    return {};
}

std::expected<std::optional<std::string>, SecretStoreError> read_secret(const SecretEntry& entry) {
    auto secret = lookup_secret(entry);
    if (!secret) return std::unexpected(unavailable(secret.error()));
    return std::move(*secret);
}

std::expected<void, SecretStoreError> write_secret(const SecretEntry& entry, const std::string& secret) {
    if (auto stored = store_secret(entry, secret); !stored) return std::unexpected(unavailable(stored.error()));
    return {};
}

std::expected<void, SecretStoreError> delete_secret(const SecretEntry& entry) {
    if (auto cleared = clear_secret(entry); !cleared) return std::unexpected(unavailable(cleared.error()));
    return {};
}

}  // namespace lekta::app
