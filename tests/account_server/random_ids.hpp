#pragma once

// Random texts the server hands out, and the SHA-256 of stored bytes.

#include <string>
#include <string_view>

namespace lekta::test_server {

// An id for a device, circle, member, invite or loan: 22 characters of [A-Za-z0-9_-].
std::string random_id();

// A session token: 43 characters of [A-Za-z0-9_-].
std::string random_token();

// A login code: six decimal digits.
std::string random_login_code();

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace lekta::test_server
