#pragma once

// Book files stored in a test library the way the import stores them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/sha256.hpp"
#include "library_fixture.hpp"

namespace lekta::testing {

// "books/{first two digits}/{sha256}.{ext}" of the content.
inline std::string stored_path_of(const std::string& bytes, const std::string& ext = "epub") {
    const std::string sha = sha256_hex(bytes);
    return "books/" + sha.substr(0, 2) + "/" + sha + "." + ext;
}

// Writes the content under its stored path and gives the book a row for it; the recorded size
// may differ from the real one.
inline void add_stored_file(TestLibrary& lib, std::int64_t book, const std::string& bytes, const std::string& ext = "epub",
                            std::optional<std::int64_t> recorded_size = std::nullopt, std::string_view format = "epub") {
    lib.write_file(stored_path_of(bytes, ext), bytes);
    lib.add_file(book, stored_path_of(bytes, ext), sha256_hex(bytes), format,
                 recorded_size.value_or(static_cast<std::int64_t>(bytes.size())));
}

}  // namespace lekta::testing
