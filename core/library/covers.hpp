#pragma once

// Cover images of books: stored once in `covers` under the book's uuid and the first twelve
// digits of the image's SHA-256, and pointed to by the book row's `cover_path`.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"

namespace lekta {

inline constexpr std::string_view kEmptyCoverText = "Cover image is empty";
inline constexpr std::string_view kUnusableUuidText = "Book uuid cannot be used in a file name";

// Stores the image as the book's cover and gives the book as read after the change. The hint
// is a format name or extension ("png", ".jpeg"). An existing file of the same name is kept
// as it is; a new one is written under a temporary name and renamed into place.
CoreResult<Book> save_cover(Library& library, std::int64_t id, std::string_view image, std::string_view hint);

// save_cover with the content of an image file and the extension of its path as the hint.
CoreResult<Book> set_cover_from_file(Library& library, std::int64_t id, const std::filesystem::path& image_file);

// True when the book's cover path names an existing regular file: only then has it a cover.
bool has_cover_file(const Book& book);

// The extension of the last part of a path or URL (after "/" or "\"), ASCII-lower-cased when
// it has 1 to 5 ASCII letters or digits; "jpg" otherwise.
std::string lowercase_extension(std::string_view name);

// The extension a cover file is stored with: lowercase_extension of the name when that is an
// image's (jpg, jpeg, png, gif, webp, avif, bmp, svg), "jpg" otherwise. Cover files are served
// to the page, so no other kind of file ever gets stored under a cover's name.
std::string cover_extension(std::string_view name);

// The cover file name of a book: "{uuid}-{first 12 digest digits}.{extension}".
std::string cover_file_name(std::string_view uuid, std::string_view sha256_hex, std::string_view extension);

// True for a non-empty text of hexadecimal digits and hyphens only: the only uuids that go
// into a file name.
bool is_file_name_safe_uuid(std::string_view uuid);

}  // namespace lekta
