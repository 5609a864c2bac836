/*
 * Brings a book's account-only files into the library and answers with its fresh record.
 * download_book checks the id and the application state before it starts the download, and reads
 * the book only after the download succeeded, so the reply reflects what was stored. Each failure
 * ends the command with its own text.
 */
#include "app/sync/book_download.hpp"

#include "app/account/server_messages.hpp"
#include "app/commands/book_record_json.hpp"
#include "app/dispatch/with_library.hpp"
#include "app/sync/file_transport.hpp"
#include "core/library/book_loading.hpp"
#include "core/sync_files/account_file_fetch.hpp"

namespace lekta::app {

std::expected<void, std::string> download_book_blocking(const SharedLibrary& library, const AccountAccess& access,
                                                        std::int64_t id) {
    auto session = access.load_session();
    if (!session) return std::unexpected(std::move(session.error()));
    // load_session has three outcomes: an error, no session, or a session; only the last goes on
    // to the library.
    if (!*session) return std::unexpected(std::string(kLoggedOutText));
    return fetch_account_file(*library, id, [&](const std::string& sha256, const std::filesystem::path& destination) {
        return download_file(access, **session, sha256, destination);
    });
}

std::expected<Book, std::string> download_book_lookup_blocking(AppState& state, Sync* sync, std::int64_t id) {
    auto book = with_library(state, sync, [id](Library& library) { return load_book(library, id); });
    if (!book) return std::unexpected(std::move(book.error()));
    // An error means the read failed, an empty optional that it worked but found no such book.
    if (!*book) return std::unexpected("book " + std::to_string(id) + " not found");
    return std::move(**book);
}

CommandReply download_book(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    if (auto downloaded = download_book_blocking((*state)->library_handle, current_account_access(), *id); !downloaded)
        return error_reply(downloaded.error());
    auto book = download_book_lookup_blocking(**state, context.sync.get(), *id);
    if (!book) return error_reply(book.error());
    return json_reply(book_to_json(*book));
}

}  // namespace lekta::app
