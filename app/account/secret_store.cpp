#include "app/account/secret_store.hpp"

#include <libsecret/secret.h>

#include <memory>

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

SecretStoreError unavailable(GError* raw) {
    std::unique_ptr<GError, ErrorDeleter> error(raw);
    return "The keychain is unavailable: " + std::string(error && error->message ? error->message : "unknown error");
}

}  // namespace

std::expected<std::optional<std::string>, SecretStoreError> read_secret(const SecretEntry& entry) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", entry.service.c_str(),
                                                "username", entry.username.c_str(), nullptr);
    if (error) {
        if (secret) secret_password_free(secret);
        return std::unexpected(unavailable(error));
    }
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> text(secret);
    secret_password_free(secret);
    return text;
}

std::expected<void, SecretStoreError> write_secret(const SecretEntry& entry, const std::string& secret) {
    // Storing replaces only an item of the same schema; one that another program made for the
    // entry would stay beside ours and could be the one found.
    if (auto cleared = delete_secret(entry); !cleared) return cleared;
    GError* error = nullptr;
    const std::string label = entry.service + " (" + entry.username + ")";
    secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
                               "service", entry.service.c_str(), "username", entry.username.c_str(), nullptr);
    if (error) return std::unexpected(unavailable(error));
    return {};
}

std::expected<void, SecretStoreError> delete_secret(const SecretEntry& entry) {
    GError* error = nullptr;
    // Clears every matching item; finding none is no error.
    secret_password_clear_sync(schema(), nullptr, &error, "service", entry.service.c_str(), "username",
                               entry.username.c_str(), nullptr);
    if (error) return std::unexpected(unavailable(error));
    return {};
}

}  // namespace lekta::app
