/*
 * Takes books out of the library, lists the removed ones and brings them back. Removal goes by
 * integer book ids, restoring by uuid; the removed_books listing gives the uuid of each book along
 * with its title, authors and removal time. Listing and restoring both work with a time taken from
 * the context's sync clock, and removing and restoring answer with null on success.
 */
#include "app/commands/removal_commands.hpp"

#include "app/dispatch/with_library.hpp"
#include "core/library/book_removal.hpp"
#include "core/library/removed_books.hpp"

namespace lekta::app {

namespace {

CommandReply remove_books_command(const CommandContext& context) {
    auto ids = context.args.integers("ids");
    if (!ids) return error_reply(ids.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto removed = with_library(**state, context.sync.get(),
                                [&](Library& library) { return remove_books(library, *ids); });
    return reply_null_or_error(removed);
}

CommandReply removed_books_command(const CommandContext& context) {
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // Read before with_library, so one fixed time serves the whole listing however long the
    // library call takes.
    const std::int64_t now = context.sync_clock_now();
    auto listed = with_library(**state, context.sync.get(),
                               [&](Library& library) { return list_removed_books(library, now); });
    return reply_with(listed, [](JsonWriter& out, const std::vector<RemovedBook>& books) {
        out.begin_array();
        // Keeps the order that list_removed_books gives; with nothing in the list the answer is an
        // empty array.
        for (const RemovedBook& book : books) {
            out.begin_object()
                .key("uuid").string(book.uuid)
                .key("title").string(book.title)
                .key("authors").string_array(book.authors)
                .key("removed_at").integer(book.removed_at)
                .end_object();
        }
        out.end_array();
    });
}

CommandReply restore_books_command(const CommandContext& context) {
    auto uuids = context.args.texts("uuids");
    if (!uuids) return error_reply(uuids.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // A single time for the whole batch: all uuids of one call are restored with the same now.
    const std::int64_t now = context.sync_clock_now();
    auto restored = with_library(**state, context.sync.get(),
                                 [&](Library& library) { return restore_books(library, *uuids, now); });
    return reply_null_or_error(restored);
}

}  // namespace

void register_removal_commands(CommandTable& table) {
    table.add("remove_books", RunsOn::Pool, remove_books_command);
    table.add("removed_books", RunsOn::Pool, removed_books_command);
    table.add("restore_books", RunsOn::Pool, restore_books_command);
}

}  // namespace lekta::app
