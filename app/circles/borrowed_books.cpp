/*
 * Opening a loan runs in a fixed order: check the ids, fetch the bytes, write them to disk, read
 * the EPUB, and only then register the path in the open books. The first failing step returns its
 * error text, so a failed opening registers nothing, though a file already written stays on disk.
 * Closing drops the file id first and deletes the file afterwards. Both build the path with
 * borrowed_book_path, so they agree on the file of a loan.
 */
#include "app/circles/borrowed_books.hpp"

#include "app/account/server_requests.hpp"
#include "core/base/replacing_file.hpp"

namespace lekta::app {

namespace {

// The operating system's own text of a failed file step, "Not a directory (os error 20)".
std::string system_text(const CoreError& error) {
    return error.kind == CoreError::Kind::Io ? error.message : core_error_display(error);
}

}  // namespace

std::expected<std::filesystem::path, std::string> borrowed_book_path(
    const std::filesystem::path& borrowed_folder, const std::string& loan) {
    // The id becomes a file name, so it has to pass check_id before it is joined to the folder.
    auto id = check_id(loan);
    if (!id) return std::unexpected(std::move(id.error()));
    return borrowed_folder / (*id + ".epub");
}

std::expected<std::filesystem::path, std::string> download_borrowed_blocking(
    const AccountAccess& access, const std::filesystem::path& borrowed_folder,
    const std::string& loan) {
    // This check also covers the request below, which puts the loan text into its path as it came:
    // a refused id ends here and nothing is sent.
    auto path = borrowed_book_path(borrowed_folder, loan);
    if (!path) return std::unexpected(std::move(path.error()));
    auto bytes = session_get_bytes(access, "/v1/loans/" + loan + "/file", kLoanFileByteLimit);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // Returning before any file step leaves an earlier download of the same loan as it was.
    if (bytes->empty()) return std::unexpected(refusal_message("file_missing", access.kind));

    std::error_code ec;
    // A folder that already exists sets no error, so ec reports real failures only.
    std::filesystem::create_directories(borrowed_folder, ec);
    if (ec) return std::unexpected(system_text(CoreError::io(ec)));
    auto file = ReplacingFile::create(*path);
    if (!file) return std::unexpected(system_text(file.error()));
    if (auto written = file->write(*bytes); !written)
        return std::unexpected(system_text(written.error()));
    // The path is answered only once the commit has succeeded, so a caller that gets a path can go
    // on to read the file.
    if (auto committed = file->commit(); !committed)
        return std::unexpected(system_text(committed.error()));
    return std::move(*path);
}

std::expected<OpenedBook, std::string> open_borrowed_blocking(const std::filesystem::path& path,
                                                              std::int64_t file_id) {
    auto opened = read_epub_package(path, file_id);
    if (!opened) return std::unexpected(core_error_display(opened.error()));
    return std::move(*opened);
}

std::expected<OpenedBook, std::string> open_borrowed(const AccountAccess& access,
                                                     OpenBooks& open_books,
                                                     const std::filesystem::path& borrowed_folder,
                                                     const std::string& loan,
                                                     std::int64_t file_id) {
    // Tested before the download, so a refused id costs no request. Zero is refused too: -1
    // passes, 0 does not.
    if (file_id >= 0) return std::unexpected("invalid id");
    auto path = download_borrowed_blocking(access, borrowed_folder, loan);
    if (!path) return std::unexpected(std::move(path.error()));
    auto opened = open_borrowed_blocking(*path, file_id);
    if (!opened) return std::unexpected(std::move(opened.error()));
    // Registered last, so a file that could not be read never takes over the id. The path is moved
    // away here and must not be used afterwards.
    open_books.open(file_id, std::move(*path));
    return opened;
}

std::expected<void, std::string> close_borrowed(OpenBooks& open_books,
                                                const std::filesystem::path& borrowed_folder,
                                                const std::string& loan, std::int64_t file_id) {
    // The id is dropped even when the loan id then proves invalid or the deletion fails, so an
    // error from this function does not mean that the book is still registered.
    open_books.close(file_id);
    auto path = borrowed_book_path(borrowed_folder, loan);
    if (!path) return std::unexpected(std::move(path.error()));
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) return std::unexpected(system_text(CoreError::io(ec)));
    return {};
}

}  // namespace lekta::app
