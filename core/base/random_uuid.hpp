#pragma once

// Random identifiers for books and work folders.

#include <array>
#include <cstdint>
#include <string>

namespace lekta {

// The 16 bytes of a fresh random version-4 UUID in its standard order, version and variant
// bits set, from OpenSSL's random generator.
std::array<std::uint8_t, 16> random_uuid_v4_bytes();

// A fresh random version-4 UUID in its 36-character hyphenated lower-case form,
// "1b4e28ba-2fa1-41d2-883f-0016d3cca427".
std::string random_uuid_v4();

}  // namespace lekta
