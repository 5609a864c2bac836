/*
 * Lists, saves and deletes collections for the page. The handlers decode their arguments first,
 * then fetch the application state and do the database work inside with_library; an error at one
 * of these stages ends the command with its text. Listing and saving share write_collection, so a
 * saved collection comes back in the same form as in the list.
 */
#include "app/commands/collection_commands.hpp"

#include "core/base/json_record.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/library/collection_edit.hpp"
#include "core/library/collections.hpp"

namespace lekta::app {

namespace {

// Writes one complete object and also fits reply_with directly, which is how save_collection uses
// it. book_ids is written as a plain array of numbers in the stored order.
void write_collection(JsonWriter& out, const Collection& collection) {
    out.begin_object();
    out.key("id").integer(collection.id);
    out.key("name").string(collection.name);
    out.key("book_ids").integer_array(collection.book_ids);
    out.end_object();
}

CommandReply list_collections(const CommandContext& context) {
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto collections =
        with_library(**state, context.sync.get(), [](Library& library) { return load_collections(library); });
    // With no collections the answer is [], not null.
    return reply_with(collections, [](JsonWriter& out, const std::vector<Collection>& list) {
        out.begin_array();
        for (const Collection& collection : list) write_collection(out, collection);
        out.end_array();
    });
}

std::expected<CollectionDetails, std::string> decode_details(const CommandArgs& args) {
    auto value = args.value("details");
    if (!value) return std::unexpected(value.error());
    CollectionDetails details;
    // Both members are marked true here, while the optional ones of the bulk edit are marked
    // false: a save has to give the name and the list of books together.
    auto read = read_record(
        **value, "struct CollectionDetails",
        {
            {"name", true, [&](const JsonValue& v) { return store(read_record_text(v), details.name); }},
            {"book_ids", true, [&](const JsonValue& v) { return store(read_integer_list(v), details.book_ids); }},
        });
    // The reason is wrapped with the argument's name, so the page can tell which argument was
    // wrong.
    if (!read) return std::unexpected(args.invalid("details", read.error()));
    return details;
}

CommandReply save_collection(const CommandContext& context) {
    // Unlike in delete_collection, the id may be left out. That is no error here: the empty
    // optional goes on to the library function as it is.
    auto id = context.args.optional_integer("id");
    if (!id) return error_reply(id.error());
    auto details = decode_details(context.args);
    if (!details) return error_reply(details.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // The prefix lekta:: selects the library function; without it the name would mean this
    // handler. The lambda borrows id and details, which outlive the call.
    auto saved = with_library(**state, context.sync.get(),
                              [&](Library& library) { return lekta::save_collection(library, *id, *details); });
    return reply_with(saved, write_collection);
}

CommandReply delete_collection(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // Success carries no data, so the page gets null, or the error text.
    return reply_null_or_error(with_library(**state, context.sync.get(),
                                            [&](Library& library) { return lekta::delete_collection(library, *id); }));
}

}  // namespace

void register_collection_commands(CommandTable& table) {
    table.add("list_collections", RunsOn::Pool, list_collections);
    table.add("save_collection", RunsOn::Pool, save_collection);
    table.add("delete_collection", RunsOn::Pool, delete_collection);
}

}  // namespace lekta::app
