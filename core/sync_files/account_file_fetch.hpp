#pragma once

// Bringing a book's account-only files into the library: each ready file downloaded into
// `downloads`, checked against its SHA-256 and moved into the stored-file layout with its row
// in `files`. How a file is downloaded is the caller's: the library code never talks to the
// account server itself.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/base/poison_mutex.hpp"
#include "core/db/library.hpp"

namespace lekta {

// What a file the account does not have (yet) fails with, as the account server's code
// file_missing does.
inline constexpr std::string_view kFileNotInAccountText =
    "This file is not in your Lekta Account yet. Open Lekta on the device that has it.";

// Downloads the file with that SHA-256 into a new file at the destination; the user's text on
// failure, and then no file is left there.
using AccountFileDownload =
    std::function<std::expected<void, std::string>(const std::string& sha256, const std::filesystem::path& destination)>;

// Fetches every ready account-only file of the book, in the order of its record. The library
// is locked only around its database and file-moving steps, never during a download; the
// caller must not hold it. A file whose SHA-256 another book holds already adds no row.
// Failures as the user's text: "not found: book {id}", kFileNotInAccountText when no file is
// ready, the download's own text, or a CoreError's display text; files fetched before a
// failure stay.
std::expected<void, std::string> fetch_account_file(PoisonMutex<Library>& library, std::int64_t book_id,
                                                    const AccountFileDownload& download);

}  // namespace lekta
