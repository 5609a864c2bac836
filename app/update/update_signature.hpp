#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace lekta::app {

// Release signatures in the minisign format, checked with libsodium. The formats are read here
// by hand because no Debian library reads them; the cryptography is libsodium's.
//
// Public key: the Base64 text of a whole minisign public-key file, that is an "untrusted
// comment:" line and the key line, which is Base64 of "Ed", an 8-byte key id and a 32-byte
// Ed25519 key.
// Signature: the Base64 text of a whole ".minisig" file: an "untrusted comment:" line, the
// signature line (Base64 of "Ed" or "ED", the key id and a 64-byte Ed25519 signature), a
// "trusted comment:" line and the global signature line (Base64 of a 64-byte signature over
// the first signature followed by the trusted comment). "Ed" signs the file itself, "ED"
// (minisign's default) signs its 64-byte BLAKE2b hash.

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};

    static std::expected<MinisignPublicKey, std::string> from_base64_file(std::string_view text);
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};

    static std::expected<MinisignSignature, std::string> from_base64_file(std::string_view text);
};

// Checks the key id, the signature of the data and the global signature over the trusted
// comment. Fails with "The signature verification failed" for a signature that does not
// match, and with its own text for a signature made with another key.
std::expected<void, std::string> verify_minisign(std::span<const std::uint8_t> data,
                                                 const MinisignSignature& signature,
                                                 const MinisignPublicKey& key);

// The key id as minisign prints it, upper-case hexadecimal of the little-endian number.
std::string key_id_text(const std::array<std::uint8_t, 8>& key_id);

}  // namespace lekta::app
