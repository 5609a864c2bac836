/*
 * Draws random bytes from OpenSSL and turns them into ids, tokens and login codes, and hashes
 * bytes with SHA-256. Ids and tokens share one Base64 encoder and differ only in how many bytes
 * they draw. A failing OpenSSL call throws, so no caller receives a partly filled result.
 */
#include "random_ids.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace lekta::test_server {
namespace {

std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return bytes;
}

// URL-safe Base64 without padding.
std::string base64url(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char byte : bytes) {
        bits = (bits << 8) | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += alphabet[(bits >> count) & 63];
        }
    }
    // Pads the last bits with zeros to a full character. 16 bytes are 128 bits: 21 characters and
    // 2 bits over, so 22 in all; 32 bytes leave 4 bits after 42 characters, so 43.
    if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
    return out;
}

}  // namespace

std::string random_id() { return base64url(random_bytes(16)); }

std::string random_token() { return base64url(random_bytes(32)); }

std::string random_login_code() {
    const std::string bytes = random_bytes(4);
    std::uint32_t value = 0;
    for (unsigned char byte : bytes) value = (value << 8) | byte;
    std::string code = std::to_string(value % 1000000);
    // Restores leading zeros that to_string drops: 42 becomes 000042.
    return std::string(6 - code.size(), '0') + code;
}

std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace lekta::test_server
