/*
 * Applies one edit to many books at once. decode_bulk_edit turns the JSON argument into a
 * BulkEdit, and the command passes it with the ids to the library's own edit_books. Both arguments
 * are decoded before the library is used, so a malformed one changes nothing.
 */
#include "app/commands/bulk_edit.hpp"

#include "app/commands/book_record_json.hpp"
#include "core/base/json_record.hpp"
#include "app/dispatch/with_library.hpp"

namespace lekta::app {

namespace {

CommandReply edit_books(const CommandContext& context) {
    auto ids = context.args.integers("ids");
    if (!ids) return error_reply(ids.error());
    auto edit = decode_bulk_edit(context.args);
    if (!edit) return error_reply(edit.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // The lekta:: prefix is needed: the plain name would find the command handler itself.
    return reply_null_or_error(
        with_library(**state, context.sync.get(), [&](Library& library) { return lekta::edit_books(library, *ids, *edit); }));
}

}  // namespace

std::expected<BulkEdit, std::string> decode_bulk_edit(const CommandArgs& args) {
    auto value = args.value("edit");
    if (!value) return std::unexpected(value.error());
    BulkEdit edit;
    // The readers store straight into edit, so it can be partly filled when a later member fails;
    // it is returned only if the whole record reads.
    auto read = read_record(
        **value, "struct BulkEdit",
        {
            {"starred", false, [&](const JsonValue& v) { return store(read_optional_bool(v), edit.starred); }},
            {"status", false,
             [&](const JsonValue& v) -> ReadResult {
                 // deserialize_book_status refuses null, so null is caught first and leaves the
                 // status unset, as if the member were absent.
                 if (v.is_null()) return {};
                 return store(deserialize_book_status(v), edit.status);
             }},
            {"add_tags", false, [&](const JsonValue& v) { return store(read_text_list(v), edit.add_tags); }},
            {"remove_tags", false, [&](const JsonValue& v) { return store(read_text_list(v), edit.remove_tags); }},
            {"add_to_collection", false,
             [&](const JsonValue& v) { return store(read_optional_i64(v), edit.add_to_collection); }},
            {"remove_from_collection", false,
             [&](const JsonValue& v) { return store(read_optional_i64(v), edit.remove_from_collection); }},
        });
    if (!read) return std::unexpected(args.invalid("edit", read.error()));
    return edit;
}

void register_bulk_edit_commands(CommandTable& table) { table.add("edit_books", RunsOn::Pool, edit_books); }

}  // namespace lekta::app
