#pragma once

// Inspection of a book file before it is imported: its format and DRM protection, its size
// and its SHA-256.

#include "core/base/error.hpp"
#include "core/db/records.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace lekta {

struct InspectedFile {
    std::filesystem::path path;  // as the caller gave it
    std::uint64_t size = 0;      // of the content that was hashed
    std::string sha256;          // of the content, 64 lower-case hexadecimal digits
    Format format = Format::unknown;
    Protection protection = Protection::unknown;
};

// What a book file's name and content say it is.
struct BookKind {
    Format format = Format::unknown;
    Protection protection = Protection::unknown;
};

// Tolerant of what the file holds (a damaged archive or a short MOBI header shows as
// protection unknown), strict about the file system: a path that is not a regular file is
// refused (open_regular_file), failing to open or read the file is Io, and a present but
// unreadable or malformed encryption manifest ends it with an error. The file is read once,
// in pieces, for its digest.
CoreResult<InspectedFile> inspect_book_file(const std::filesystem::path& path);

// The kind of the content open at fd, judged from the content itself (read from its start;
// the file offset moves) and the extension of `name`. Errors as for inspect_book_file.
CoreResult<BookKind> inspect_book_content(int fd, const std::filesystem::path& name);

// Judges an EPUB's META-INF/encryption.xml: false only when it lists at least one
// encrypted resource and every one of them is merely font-obfuscated. XML faults are Xml.
CoreResult<bool> encryption_is_drm(std::string_view manifest);

// The format that a file name's extension claims (ASCII case ignored): unknown for none.
Format format_from_file_name(const std::filesystem::path& path);

}  // namespace lekta
