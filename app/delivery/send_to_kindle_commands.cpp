/*
 * Carries a Kindle send as far as it can go without Amazon's app. The command loads the books,
 * send_to_kindle_blocking picks their files in a work folder and turns the outcome into a
 * SendReport, and the command writes that report as JSON.
 */
#include "app/delivery/send_to_kindle_commands.hpp"

#include "app/delivery/chosen_books.hpp"
#include "core/delivery/kindle_files.hpp"
#include "core/delivery/work_folder.hpp"

namespace lekta::app {

namespace {

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

CommandReply send_to_kindle(const CommandContext& context) {
    auto ids = context.args.integers("ids");
    if (!ids) return error_reply(ids.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto books = copy_to_reader_blocking(**state, context.sync.get(), *ids);
    if (!books) return error_reply(books.error());
    return reply_with(send_to_kindle_blocking(*books), [](JsonWriter& out, const SendReport& report) {
        out.begin_object()
            .key("app_missing").boolean(report.app_missing)
            .key("sent").unsigned_integer(report.sent)
            .key("warnings").string_array(report.warnings)
            .end_object();
    });
}

// Amazon's app does not exist on this platform.
CommandReply amazons_app_missing(const CommandContext&) { return json_reply("false"); }

}  // namespace

std::expected<SendReport, std::string> send_to_kindle_blocking(const std::vector<Book>& books) {
    const std::filesystem::path folder = kindle_work_dir();
    // Set up before any file is picked, so that the early returns below remove the folder too.
    const RemovedAtEnd removed(folder);
    auto picked = pick_file_to_send(books, folder);
    if (!picked) return std::unexpected(core_error_to_string(picked.error()));
    // Refusals are an error only when no file is left to send. With three books and one refused,
    // the call succeeds and the refusal comes first among the warnings.
    if (picked->files.empty()) return std::unexpected(joined_lines(picked->refusals));
    SendReport report{.app_missing = true, .sent = 0, .warnings = std::move(picked->refusals)};
    report.warnings.insert(report.warnings.end(), picked->notes.begin(), picked->notes.end());
    return report;
}

void register_send_to_kindle_commands(CommandTable& table) {
    table.add("send_to_kindle", RunsOn::Pool, send_to_kindle);
    // This command and the next share one handler, so asking for the app and opening it both
    // answer false.
    table.add("amazons_app_installed", RunsOn::Pool, amazons_app_missing);
    table.add("open_amazons_app", RunsOn::Pool, amazons_app_missing);
}

}  // namespace lekta::app
