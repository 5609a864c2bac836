#pragma once

// Borrowed books: the EPUB of a loan, downloaded into the library's `borrowed` folder as
// `{loan}.epub` while it is open for reading, registered in the open books under a negative
// file id that the page chose, and deleted when it is closed. Nothing of a loan is kept: every
// opening downloads it again, and setup empties the folder at every start.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/account/account_access.hpp"
#include "app/dispatch/app_state.hpp"
#include "core/books/epub_entries.hpp"

namespace lekta::app {

// The largest loan file taken from the account (95 MiB).
inline constexpr std::size_t kLoanFileByteLimit = 99'614'720;
// The folder of the library folder that holds the open borrowed books.
inline constexpr std::string_view kBorrowedFolderName = "borrowed";

// `{loan}.epub` in the borrowed folder; "invalid id" for a loan id that fails check_id.
std::expected<std::filesystem::path, std::string> borrowed_book_path(
    const std::filesystem::path& borrowed_folder, const std::string& loan);

// Downloads the loan's file and writes it as `{loan}.epub`, replacing an earlier download;
// answers its path. An empty file is not in the account yet and writes nothing.
std::expected<std::filesystem::path, std::string> download_borrowed_blocking(
    const AccountAccess& access, const std::filesystem::path& borrowed_folder,
    const std::string& loan);

// Reads the downloaded EPUB for the reader; a file that is no readable EPUB stays where it is.
std::expected<OpenedBook, std::string> open_borrowed_blocking(const std::filesystem::path& path,
                                                              std::int64_t file_id);

// open_borrowed: a negative file id only, the download, the reading, and the file registered
// under the file id (replacing what the id held).
std::expected<OpenedBook, std::string> open_borrowed(const AccountAccess& access,
                                                     OpenBooks& open_books,
                                                     const std::filesystem::path& borrowed_folder,
                                                     const std::string& loan, std::int64_t file_id);

// close_borrowed: forgets the file id (any id; one not open is no error), then deletes the
// loan's file (one already gone is no error).
std::expected<void, std::string> close_borrowed(OpenBooks& open_books,
                                                const std::filesystem::path& borrowed_folder,
                                                const std::string& loan, std::int64_t file_id);

}  // namespace lekta::app
