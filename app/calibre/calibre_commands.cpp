#include "app/calibre/calibre_commands.hpp"

#include "app/dispatch/progress_events.hpp"
#include "app/dispatch/with_library.hpp"

namespace lekta::app {

namespace {

CommandReply import_calibre(const CommandContext& context) {
    auto path = context.args.text("path");
    if (!path) return error_reply(path.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // Events are posted to the UI thread without waiting, and nothing there takes the library
    // lock, so holding it for the whole import never stalls the window.
    const CalibreProgress progress = [events = (*state)->events](std::uint64_t done, std::uint64_t total) {
        emit_progress(events.get(), kCalibreProgressEvent, done, total);
    };
    auto report = with_library(**state, context.sync.get(),
                               [&](Library& library) { return import_calibre_folder(library, *path, progress); });
    return reply_with(report, write_calibre_import_report);
}

}  // namespace

void write_calibre_import_report(JsonWriter& out, const CalibreImportReport& report) {
    out.begin_object();
    out.key("books_seen").unsigned_integer(report.books_seen);
    out.key("books_created").unsigned_integer(report.books_created);
    out.key("files_imported").unsigned_integer(report.files_imported);
    out.key("skipped_missing").unsigned_integer(report.skipped_missing);
    out.key("errors").string_array(report.errors);
    out.key("warnings").string_array(report.warnings);
    out.end_object();
}

void register_calibre_commands(CommandTable& table) { table.add("import_calibre", RunsOn::Pool, import_calibre); }

}  // namespace lekta::app
