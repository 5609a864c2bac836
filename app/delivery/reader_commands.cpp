/*
 * Answers the commands that list e-reader drives, copy books to one and eject one. Each handler
 * asks mount_table_path for the table again and keeps nothing for the next command. Arguments are
 * checked before the app state or the books are touched, and the first failure ends the command
 * with its text.
 */
#include "app/delivery/reader_commands.hpp"

#include "app/delivery/chosen_books.hpp"
#include "app/delivery/mount_table.hpp"
#include "core/ereader/reader_copy.hpp"
#include "core/ereader/reader_drives.hpp"
#include "core/ereader/reader_eject.hpp"

namespace lekta::app {

namespace {

// Reads the mount table anew; no lock, no library.
CommandReply reader_drives(const CommandContext&) {
    return reply_with(list_reader_drives(mount_table_path()), [](JsonWriter& out, const std::vector<ReaderDrive>& drives) {
        out.begin_array();
        // With no drives the loop writes nothing and the reply is an empty array.
        for (const ReaderDrive& drive : drives) write_reader_drive(out, drive);
        out.end_array();
    });
}

// The books are loaded under the library lock; the copying runs without it.
CommandReply copy_to_reader(const CommandContext& context) {
    auto ids = context.args.integers("ids");
    if (!ids) return error_reply(ids.error());
    auto drive = context.args.text("drive");
    if (!drive) return error_reply(drive.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // A single id without a book fails the whole command here, before anything is copied to the
    // drive.
    auto books = copy_to_reader_blocking(**state, context.sync.get(), *ids);
    if (!books) return error_reply(books.error());
    return reply_with(copy_files_to_reader(*books, *drive, mount_table_path()), [](JsonWriter& out, const CopyReport& report) {
        out.begin_object()
            .key("copied").unsigned_integer(report.copied)
            .key("already").unsigned_integer(report.already)
            .key("warnings").string_array(report.warnings)
            .end_object();
    });
}

// Needs neither the app state nor the library, only the drive argument and the mount table path.
CommandReply eject_reader_command(const CommandContext& context) {
    auto drive = context.args.text("drive");
    if (!drive) return error_reply(drive.error());
    return reply_null_or_error(eject_reader(*drive, mount_table_path()));
}

}  // namespace

void register_reader_commands(CommandTable& table) {
    table.add("reader_drives", RunsOn::Pool, reader_drives);
    table.add("copy_to_reader", RunsOn::Pool, copy_to_reader);
    table.add("eject_reader", RunsOn::Pool, eject_reader_command);
}

}  // namespace lekta::app
