/*
 * Answers the commands for the delivery state and the test book. send_test_book gathers its four
 * arguments into a TestBook and the Kindle addresses, and send_test_book_blocking writes that book
 * into a work folder and uploads it with deliver_through_server. The reply is null or the text of
 * the first step that failed.
 */
#include "app/delivery/server_delivery_commands.hpp"

#include "app/delivery/server_delivery.hpp"
#include "app/delivery/test_book_cover.hpp"
#include "core/delivery/kindle_addresses.hpp"
#include "core/delivery/kindle_files.hpp"
#include "core/delivery/work_folder.hpp"

namespace lekta::app {

namespace {

CommandReply kindle_delivery(const CommandContext&) { return reply_with(kindle_delivery_blocking(), write_delivery); }

CommandReply send_test_book(const CommandContext& context) {
    auto kindles = context.args.texts("kindles");
    if (!kindles) return error_reply(kindles.error());
    auto title = context.args.text("title");
    if (!title) return error_reply(title.error());
    auto text = context.args.text("text");
    if (!text) return error_reply(text.error());
    auto language = context.args.text("language");
    if (!language) return error_reply(language.error());
    const TestBook book{.title = std::move(*title), .text = std::move(*text), .language = std::move(*language)};
    return reply_null_or_error(send_test_book_blocking(*kindles, book));
}

}  // namespace

std::expected<void, std::string> send_test_book_blocking(const std::vector<std::string>& kindles, const TestBook& book) {
    // deliver_through_server checks the addresses again; this earlier check keeps a bad one from
    // costing a folder and a written book.
    if (auto checked = check_kindle_addresses(kindles); !checked) return checked;
    const std::filesystem::path folder = kindle_work_dir();
    if (auto made = make_kindle_work_folder(folder); !made) return std::unexpected(std::move(made.error().message));
    // Lives until the function returns. The upload below has finished by then, so the file is
    // still there while it is read, and a failed write or upload removes the folder as well.
    const RemovedAtEnd removed(folder);
    const std::filesystem::path file = folder / test_book_file_name(book.title);
    if (auto written = write_test_book(file, book, test_book_cover()); !written)
        return std::unexpected(core_error_to_string(written.error()));
    return deliver_through_server(kindles, file, true);
}

void register_server_delivery_commands(CommandTable& table) {
    table.add("kindle_delivery", RunsOn::Pool, kindle_delivery);
    table.add("send_test_book", RunsOn::Pool, send_test_book);
}

}  // namespace lekta::app
