/*
 * Builds the table that is handed to the dispatcher, by letting each command group add its own
 * entries. run() builds it before setup has opened the library, so registering must not need the
 * managed state; the commands ask their context for that when they are called.
 */
#include "app/account/account_commands.hpp"
#include "app/backup/backup_commands.hpp"
#include "app/calibre/calibre_commands.hpp"
#include "app/circles/borrowed_books.hpp"
#include "app/circles/circles_commands.hpp"
#include "app/backup/restore_commands.hpp"
#include "app/commands/book_open_commands.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/commands/export_commands.hpp"
#include "app/commands/library_commands.hpp"
#include "app/commands/import_commands.hpp"
#include "app/commands/removal_commands.hpp"
#include "app/delivery/kindle_settings_commands.hpp"
#include "app/delivery/reader_commands.hpp"
#include "app/delivery/send_to_kindle_commands.hpp"
#include "app/kindle_mail/kindle_mail_commands.hpp"
#include "app/delivery/server_delivery_commands.hpp"
#include "app/metadata/metadata_commands.hpp"
#include "app/shell/library_dir.hpp"
#include "app/shell/shell_commands.hpp"
#include "app/sync/sync_commands.hpp"
#include "app/update/update_commands.hpp"

namespace lekta::app {

CommandTable build_command_table(std::shared_ptr<UpdateState> updates) {
    CommandTable table;
    register_shell_commands(table);
    register_library_commands(table);
    // The update commands share this state with run(), which keeps its own pointer and passes it
    // to install_update_on_exit after the event loop.
    register_update_commands(table, std::move(updates));
    register_import_commands(table);
    register_calibre_commands(table);
    register_metadata_commands(table);
    register_removal_commands(table);
    register_book_open_commands(table);
    register_export_commands(table);
    register_account_commands(table);
    register_backup_commands(table);
    register_restore_commands(table);
    // Handed over as a function, so the path is worked out when it is called and not while this
    // argument is built; each call goes through library_dir(), which reads the environment again.
    register_circles_commands(table, {.borrowed_folder = [] { return library_dir() / kBorrowedFolderName; }});
    register_sync_commands(table);
    register_kindle_settings_commands(table);
    register_send_to_kindle_commands(table);
    register_reader_commands(table);
    register_server_delivery_commands(table);
    register_kindle_mail_commands(table);
    return table;
}

}  // namespace lekta::app
