/*
 * Answers the page's restore_library command by running the core restore inside one with_library
 * call and turning its report into JSON. The arguments and the app state are checked first, so a
 * bad call answers its error before the library is touched. While the restore runs, its progress
 * goes out through the app state's event sink.
 */
#include "app/backup/restore_commands.hpp"

#include "app/backup/backup_commands.hpp"
#include "app/dispatch/progress_events.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/backup/library_restore.hpp"

namespace lekta::app {

namespace {

// The whole restore holds the library, so the sync task and other commands wait for it.
CommandReply restore_library(const CommandContext& context) {
    auto path = context.args.text("path");
    if (!path) return error_reply(path.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    EventSink* events = (*state)->events.get();
    // The clock is read once, before the library is taken, so a wait for the library does not move
    // the stamp.
    const std::int64_t start_stamp = context.sync_clock_now();
    auto report = with_library(**state, context.sync.get(), [&](Library& library) {
        // The lekta:: qualifier names the core function, not this handler of the same name.
        return lekta::restore_library(library, std::filesystem::path(*path), start_stamp,
                                      [events](std::uint64_t done, std::uint64_t total) {
                                          emit_progress(events, kBackupProgressEvent, done, total);
                                      });
    });
    if (!report) return error_reply(report.error());
    JsonWriter out;
    out.begin_object();
    out.key("added").unsigned_integer(report->added);
    out.key("existing").unsigned_integer(report->existing);
    out.key("problems").string_array(report->problems);
    out.end_object();
    return json_reply(out.take());
}

}  // namespace

void register_restore_commands(CommandTable& table) { table.add("restore_library", RunsOn::Pool, restore_library); }

}  // namespace lekta::app
