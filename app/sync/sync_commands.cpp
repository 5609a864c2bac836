/*
 * Stores the sync settings, clears the sync store and registers the commands for both. A command
 * first decodes its argument, if it has one, then gets the app state, and a blocking function does
 * a single database step through with_library. The outcome goes back as a reply, so errors from
 * each stage reach the caller in the same form.
 */
#include "app/sync/sync_commands.hpp"

#include "app/dispatch/with_library.hpp"
#include "app/sync/book_download.hpp"
#include "core/sync/store_reset.hpp"
#include "core/sync/sync_meta.hpp"

namespace lekta::app {

namespace {

// Both settings are stored as the text "yes" or "no" under the given name, so readers of the sync
// meta must expect these words.
std::expected<void, std::string> store_yes_no(AppState& state, Sync* sync, std::string_view name, bool yes) {
    return with_library(state, sync,
                        [&](Library& library) { return store_sync_meta(library.connection, name, yes ? "yes" : "no"); });
}

// Decodes the one boolean argument (before the library is locked), then runs the body.
template <typename Body>
CommandReply with_flag(const CommandContext& context, std::string_view name, Body body) {
    // A missing or wrong argument ends the command here, before the app state is asked for.
    auto flag = context.args.boolean(name);
    if (!flag) return error_reply(flag.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    return reply_null_or_error(body(**state, context.sync.get(), *flag));
}

}  // namespace

std::expected<void, std::string> set_sync_blocking(AppState& state, Sync* sync, bool on) {
    // The stored setting is the opposite of the argument: on = true writes "no" under "off".
    return store_yes_no(state, sync, "off", !on);
}

std::expected<bool, std::string> keeps_all_books_blocking(AppState& state, Sync* sync) {
    return with_library(state, sync, [](Library& library) { return read_keep_all_books(library.connection); });
}

std::expected<void, std::string> set_keeps_all_books_blocking(AppState& state, Sync* sync, bool keep) {
    return store_yes_no(state, sync, "keep", keep);
}

std::expected<void, std::string> sync_with_this_account_blocking(AppState& state, Sync* sync) {
    // If an exchange has a request out while this runs, it compares the settings afterwards and
    // drops the answer when they differ.
    return with_library(state, sync, [](Library& library) { return clear_sync_store(library.connection); });
}

void register_sync_commands(CommandTable& table) {
    // The body can wait for the library lock, so it is registered to run on the pool.
    table.add("set_sync", RunsOn::Pool,
              [](const CommandContext& context) { return with_flag(context, "on", set_sync_blocking); });
    table.add("set_keeps_all_books", RunsOn::Pool,
              [](const CommandContext& context) { return with_flag(context, "keep", set_keeps_all_books_blocking); });
    // This one takes no argument and replies with a boolean, so it cannot go through with_flag.
    table.add("keeps_all_books", RunsOn::Pool, [](const CommandContext& context) {
        auto state = context.app_state();
        if (!state) return error_reply(state.error());
        return reply_with(keeps_all_books_blocking(**state, context.sync.get()),
                          [](JsonWriter& out, bool keep) { out.boolean(keep); });
    });
    table.add("download_book", RunsOn::Pool, download_book);
    table.add("sync_with_this_account", RunsOn::Pool, [](const CommandContext& context) {
        auto state = context.app_state();
        if (!state) return error_reply(state.error());
        return reply_null_or_error(sync_with_this_account_blocking(**state, context.sync.get()));
    });
}

}  // namespace lekta::app
