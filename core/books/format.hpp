#pragma once

// Inspection of a book file before it is imported: its format and DRM protection, its
// SHA-256, and the complete content that was hashed.

#include "core/base/error.hpp"
#include "core/db/records.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace lekta {

struct InspectedFile {
    std::filesystem::path path;  // as the caller gave it
    std::string data;            // the whole file; its length is the file's size
    std::string sha256;          // of data, 64 lower-case hexadecimal digits
    Format format = Format::unknown;
    Protection protection = Protection::unknown;
};

// Tolerant of what the file holds (a damaged archive or a short MOBI header shows as
// protection unknown), strict about the file system: failing to open or read the file is
// Io, and a present but unreadable or malformed encryption manifest ends it with an error.
CoreResult<InspectedFile> inspect_book_file(const std::filesystem::path& path);

// Judges an EPUB's META-INF/encryption.xml: false only when it lists at least one
// encrypted resource and every one of them is merely font-obfuscated. XML faults are Xml.
CoreResult<bool> encryption_is_drm(std::string_view manifest);

// The format that a file name's extension claims (ASCII case ignored): unknown for none.
Format format_from_file_name(const std::filesystem::path& path);

}  // namespace lekta
