/*
 * Hands out the one token kept in the secret store, making and storing it on first need.
 * kindle_delivery_token reads the entry and, when nothing is stored, calls new_delivery_token
 * while still holding the same lock; the overload without a parameter asks for the current server
 * kind first.
 */
#include "app/delivery/delivery_token.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "core/base/poison_mutex.hpp"
#include "core/base/random_uuid.hpp"

namespace lekta::app {

namespace {

struct TokenSlot {};

// Held around reading or creating the token, never during a request.
PoisonMutex<TokenSlot>& delivery_token_lock() {
    static PoisonMutex<TokenSlot> lock;
    return lock;
}

}  // namespace

SecretEntry delivery_token_entry() { return SecretEntry{std::string(kDeliveryTokenService), "token"}; }

std::string new_delivery_token() {
    std::array<std::uint8_t, 32> bytes;
    const auto first = random_uuid_v4_bytes();
    const auto second = random_uuid_v4_bytes();
    std::copy(first.begin(), first.end(), bytes.begin());
    std::copy(second.begin(), second.end(), bytes.begin() + 16);
    constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // Without padding, 32 bytes give 43 characters. The length macro adds one for the closing
    // zero, so the array holds 44 and the string below is read up to that zero.
    std::array<char, sodium_base64_ENCODED_LEN(32, kVariant)> text;
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), kVariant);
    return std::string(text.data());
}

std::expected<std::optional<std::string>, std::string> kindle_delivery_token(ServerKind kind) {
    if (kind == ServerKind::Connected) return std::nullopt;
    auto guard = delivery_token_lock().lock();
    if (!guard) return std::unexpected(guard.error().text());
    const SecretEntry entry = delivery_token_entry();
    auto stored = read_secret(entry);
    if (!stored) return std::unexpected(std::move(stored.error()));
    if (*stored) return std::move(*stored);
    std::string token = new_delivery_token();
    // Written before it is returned: a token that was used but not stored would be replaced by a
    // different one at the next delivery.
    if (auto written = write_secret(entry, token); !written) return std::unexpected(std::move(written.error()));
    return token;
}

std::expected<std::optional<std::string>, std::string> kindle_delivery_token() {
    return kindle_delivery_token(current_server_kind());
}

}  // namespace lekta::app
