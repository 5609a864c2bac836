/*
 * Reads minisign public keys and signatures from their Base64 text and checks release bytes
 * against them. Both readers undo two layers of Base64: the outer one yields the text of a whole
 * file, which is split into lines, and the key or signature lines are then decoded once more.
 * Reading checks only the form of the input; whether a signature matches the data is settled in
 * verify_minisign, which needs the results of both readers.
 */
#include "app/update/update_signature.hpp"

#include <sodium.h>

#include <cstring>
#include <optional>
#include <vector>

namespace lekta::app {
namespace {

// Both prefixes include the blank after the colon, so the text that follows the trusted one begins
// at the comment's first character.
constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

void ensure_sodium() {
    // Idempotent and thread-safe; needed before randomness, harmless for the rest.
    static const int ready = sodium_init();
    (void)ready;
}

// Decodes the whole text or nothing. No characters are named as ignorable, so a blank or line
// feed, even at the very end, gives nullopt.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Room for the full groups of four characters plus one partial group: 56 characters give 56 /
    // 4 * 3 + 3 = 45 bytes, enough for the 42 of a key line.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even if it stopped early at a character it
    // cannot decode, so the pointer must also be compared with the end of the text.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(length);
    return out;
}

// The lines of a decoded file: split at line feeds, a carriage return before each one
// dropped, and one final line feed allowed.
std::vector<std::string_view> file_lines(std::string_view text) {
    // The views point into the text, which must outlive them. "a\r\nb\n" gives "a" and "b"; a
    // second final line feed would add an empty line and upset the callers' line counts.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> decode_file(std::string_view base64_text) {
    auto bytes = decode_base64(base64_text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::from_base64_file(std::string_view text) {
    const std::string invalid = "the update public key is not a minisign public key";
    const auto file = decode_file(text);
    if (!file) return std::unexpected(invalid);
    const auto lines = file_lines(*file);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) return std::unexpected(invalid);
    const auto bytes = decode_base64(lines[1]);
    // The size is tested before any byte is read, and the copies below rely on it: 2 algorithm
    // letters + 8 id bytes + 32 key bytes = 42.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return std::unexpected(invalid);
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::expected<MinisignSignature, std::string> MinisignSignature::from_base64_file(std::string_view text) {
    const std::string invalid = "the release signature is not a minisign signature";
    const auto file = decode_file(text);
    if (!file) return std::unexpected(invalid);
    const auto lines = file_lines(*file);
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return std::unexpected(invalid);
    const auto bytes = decode_base64(lines[1]);
    const auto global = decode_base64(lines[3]);
    // Here the sum is 2 + 8 + 64 = 74. Only the first algorithm letter is tested, so that an
    // unknown second one gets its own message below.
    if (!bytes || bytes->size() != 74 || !global || global->size() != 64 || (*bytes)[0] != 'E')
        return std::unexpected(invalid);
    MinisignSignature signature;
    if ((*bytes)[1] == 'D') signature.prehashed = true;
    else if ((*bytes)[1] != 'd') return std::unexpected("the release signature uses an unknown algorithm");
    std::memcpy(signature.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(signature.signature.data(), bytes->data() + 10, 64);
    // Copied because the views end with the decoded file. The prefix is left out since the global
    // signature covers the comment's text alone.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

std::string key_id_text(const std::array<std::uint8_t, 8>& key_id) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    // Goes from the last byte to the first, high half before low: the stored bytes 01 02 03 04 05
    // 06 07 08 print as 0807060504030201.
    for (auto it = key_id.rbegin(); it != key_id.rend(); ++it) {
        text += digits[*it >> 4];
        text += digits[*it & 0xF];
    }
    return text;
}

std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                 const MinisignSignature& signature,
                                                 const MinisignPublicKey& key) {
    ensure_sodium();
    const std::string failed = "The signature verification failed";
    // Comparing ids first only serves a clearer message; a matching id proves nothing until the
    // signatures below are checked.
    if (signature.key_id != key.key_id)
        return std::unexpected("The release was signed with another key (key id " + key_id_text(signature.key_id) +
                               ", expected " + key_id_text(key.key_id) + ")");
    int verdict = -1;
    if (signature.prehashed) {
        // The digest must have the full 64 bytes and no hash key, because the signature was made
        // over exactly that value.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        verdict = crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                              key.key.data());
    } else {
        verdict = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(),
                                              key.key.data());
    }
    if (verdict != 0) return std::unexpected(failed);
    // Rebuilds the message of the global signature: the 64 signature bytes, then the comment. This
    // ties the comment to this one signature, so a comment taken from another release fails here.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                    global_message.size(), key.key.data()) != 0)
        return std::unexpected(failed);
    return {};
}

}  // namespace lekta::app
