/*
 * Brings a book's ready files from the account into the library. One locked step copies the list
 * of files and the downloads folder out of the library; then each file is downloaded unlocked and
 * stored under a fresh lock. The library may change during a download, so the loop works on its
 * own copies. The first failure ends the loop.
 */
#include "core/sync_files/account_file_fetch.hpp"

#include <vector>

#include "core/base/random_uuid.hpp"
#include "core/db/records.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/book_query.hpp"
#include "core/sync_files/file_check.hpp"
#include "core/base/error_text.hpp"

namespace lekta {

namespace {

// OR IGNORE makes a uniqueness conflict add no row and raise no error, so a file that is already
// recorded does not fail the fetch.
constexpr std::string_view kInsertFile =
    "INSERT OR IGNORE INTO files (book_id, format, protection, path, size, sha256)\n"
    "             VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// Under the lock: checks the download and moves it to its stored place with its row.
CoreResult<void> store_download(Library& library, std::int64_t book_id, const RemoteFile& file,
                                const std::filesystem::path& download) {
    // Comes first so that no wrong bytes reach the stored place, whose name promises this digest.
    if (auto checked = verify_file_sha256(download, file.sha256); !checked) return checked;
    if (!library.folder) return std::unexpected(CoreError::invalid("this library has no folder for files"));
    const std::string ext = file.ext.empty() ? "bin" : file.ext;
    // A digest starting with ab and the extension epub give books/ab/, the full digest and .epub;
    // an empty extension gives .bin.
    const std::string stored = "books/" + file.sha256.substr(0, 2) + "/" + file.sha256 + "." + ext;
    const std::filesystem::path target = *library.folder / stored;
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(CoreError::io(ec));
    // A rename cannot cross file systems, so the downloads folder has to be on the same one as the
    // library folder.
    std::filesystem::rename(download, target, ec);
    if (ec) return std::unexpected(CoreError::io(ec));
    const std::uintmax_t size = std::filesystem::file_size(target, ec);
    if (ec) return std::unexpected(CoreError::io(ec));
    // The row comes after the move, so a failed move leaves no row that points to a missing file.
    auto inserted = library.connection.execute(kInsertFile, book_id, json_text_or_unknown(format_to_text(file.format)),
                                               json_text_or_unknown(protection_to_text(file.protection)), stored,
                                               static_cast<std::int64_t>(size), file.sha256);
    if (!inserted) return std::unexpected(std::move(inserted.error()));
    return {};
}

}  // namespace

std::expected<void, std::string> fetch_account_file(PoisonMutex<Library>& library, std::int64_t book_id,
                                                    const AccountFileDownload& download) {
    std::vector<RemoteFile> ready;
    std::filesystem::path downloads;
    {
        // The guard lives only in this block; it must be released before the loop, which locks
        // again for each file.
        auto guard = library.lock();
        if (!guard) return std::unexpected(guard.error().text());
        auto book = with_error_text(load_book(**guard, book_id));
        if (!book) return std::unexpected(std::move(book.error()));
        if (!*book) return std::unexpected(core_error_display(CoreError::not_found("book " + std::to_string(book_id))));
        // Files that are not ready are passed over silently as long as at least one is ready.
        for (RemoteFile& file : (*book)->elsewhere)
            if (file.ready) ready.push_back(std::move(file));
        if (ready.empty()) return std::unexpected(std::string(kFileNotInAccountText));
        auto folder = with_error_text(downloads_folder(**guard));
        if (!folder) return std::unexpected(std::move(folder.error()));
        downloads = std::move(*folder);
    }
    for (const RemoteFile& file : ready) {
        // The random part keeps two fetches of the same file from writing to one path.
        const std::filesystem::path landed = downloads / (file.sha256 + "-" + random_uuid_v4());
        if (auto fetched = download(file.sha256, landed); !fetched) return fetched;
        auto guard = library.lock();
        if (!guard) return std::unexpected(guard.error().text());
        if (auto stored = with_error_text(store_download(**guard, book_id, file, landed)); !stored) return stored;
    }
    return {};
}

}  // namespace lekta
