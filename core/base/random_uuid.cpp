#include "core/base/random_uuid.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <random>

namespace lekta {

std::array<std::uint8_t, 16> random_uuid_v4_bytes() {
    std::array<std::uint8_t, 16> bytes;
    // OpenSSL's generator first; the kernel's pool directly when it cannot give bytes.
    std::size_t filled = RAND_bytes(bytes.data(), bytes.size()) == 1 ? bytes.size() : 0;
    while (filled < bytes.size()) {
        // Blocks only until the kernel's pool is first initialised; a short read or a signal
        // just asks again.
        const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // A kernel without the call: the library's own source reads the same pool.
            std::random_device device;
            for (; filled < bytes.size(); ++filled) bytes[filled] = static_cast<std::uint8_t>(device());
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return bytes;
}

std::string random_uuid_v4() {
    const std::array<std::uint8_t, 16> bytes = random_uuid_v4_bytes();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace lekta
