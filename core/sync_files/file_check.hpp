#pragma once

// Checking a file that came from the account against the SHA-256 it was asked for by.

#include <filesystem>
#include <string_view>

#include "core/base/error.hpp"

namespace lekta {

// What a download whose bytes are not the ones asked for fails with.
inline constexpr std::string_view kDamagedFileText = "The file was damaged on its way. Try again";

// Streams the file through SHA-256 and compares the digest (64 lower-case hexadecimal digits)
// with the expected text byte for byte. A different digest deletes the file and gives Invalid
// kDamagedFileText; a file that cannot be opened or read is Io, and stays.
CoreResult<void> verify_file_sha256(const std::filesystem::path& file, std::string_view expected);

}  // namespace lekta
