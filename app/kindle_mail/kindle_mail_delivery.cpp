/*
 * Sends one book in two steps that the caller runs in order. The first copies the book and the
 * Kindle settings out of the locked library; the second works from those copies alone, writing a
 * file and choosing the route.
 */
#include "app/kindle_mail/kindle_mail_delivery.hpp"

#include "app/commands/books_by_id.hpp"
#include "app/delivery/server_delivery.hpp"
#include "app/dispatch/with_library.hpp"
#include "app/kindle_mail/book_mail.hpp"
#include "core/delivery/kindle_files.hpp"
#include "core/delivery/work_folder.hpp"

namespace lekta::app {

std::expected<std::pair<Book, KindleSettings>, std::string> email_to_kindle_blocking(AppState& state, Sync* sync,
                                                                                     std::int64_t id) {
    return with_library(state, sync, [&](Library& library) -> std::expected<std::pair<Book, KindleSettings>, std::string> {
        // A single id is asked for, so the front of the list is that book; an unknown id has
        // already returned as an error.
        auto books = load_books_by_id(library, std::span(&id, 1));
        if (!books) return std::unexpected(std::move(books.error()));
        if (!library.folder) return std::unexpected(std::string(kNoSettingsFolderText));
        auto settings = read_kindle_settings(*library.folder);
        if (!settings) return std::unexpected(std::move(settings.error()));
        return std::pair(std::move(books->front()), std::move(*settings));
    });
}

std::expected<std::optional<std::string>, std::string> deliver_to_kindle_blocking(
    const Book& book, const std::vector<std::string>& lekta, const std::optional<MailSettings>& mail,
    DeliveryMethod method) {
    const std::filesystem::path folder = kindle_work_dir();
    // Deletes the work folder on every way out, so the sending has to finish before this function
    // returns and `file` must not be kept.
    const RemovedAtEnd removed(folder);
    auto picked = pick_file_to_send({book}, folder);
    if (!picked) return std::unexpected(core_error_to_string(picked.error()));
    // One book: one copy, or one refusal.
    if (picked->files.empty()) return std::unexpected(std::move(picked->refusals.front()));
    const std::filesystem::path& file = picked->files.front();
    // The mail route needs both the method and the settings; if either is missing, the book goes
    // to the server.
    const auto sent = mail && method == DeliveryMethod::email ? mail_book_file(*mail, file)
                                                              : deliver_through_server(lekta, file, false);
    // The senders' texts do not name the book, so a too large "Emma" gives "\"Emma\": is larger
    // than 50 MB, Amazon's limit for email."
    if (!sent) return std::unexpected("\"" + book.metadata.title + "\": " + sent.error());
    if (picked->notes.empty()) return std::nullopt;
    return std::move(picked->notes.front());
}

}  // namespace lekta::app
