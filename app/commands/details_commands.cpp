/*
 * Answers the two commands that edit a book's descriptive data: update_book_details takes a whole
 * BookDetails record, update_metadata a MetadataPatch. Each handler reads the id, decodes its JSON
 * argument into a plain struct, asks for the app state, then makes the edit inside with_library
 * and replies with the edited book as JSON. The first step that fails ends the command with its
 * error text, so a malformed argument is turned down before the library is reached. The two
 * decoders sit outside the unnamed namespace because the header offers them to other code.
 */
#include "app/commands/details_commands.hpp"

#include "app/commands/book_record_json.hpp"
#include "core/base/json_record.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/library/metadata_edit.hpp"

namespace lekta::app {

namespace {

// Fills m in place as the reader of the nested "metadata" member. It gives back a bare ReadResult,
// and decode_book_details turns a failure into the argument error for "details". A failure partway
// can leave m with some members already set, which does no harm there because the half-filled
// record is dropped.
ReadResult read_metadata(const JsonValue& value, Metadata& m) {
    return read_record(
        value, "struct Metadata",
        {
            {"title", true, [&](const JsonValue& v) { return store(read_record_text(v), m.title); }},
            {"authors", true, [&](const JsonValue& v) { return store(read_text_list(v), m.authors); }},
            {"language", false, [&](const JsonValue& v) { return store(read_optional_text(v), m.language); }},
            {"publisher", false, [&](const JsonValue& v) { return store(read_optional_text(v), m.publisher); }},
            {"description", false, [&](const JsonValue& v) { return store(read_optional_text(v), m.description); }},
            {"identifiers", true, [&](const JsonValue& v) { return store(read_text_list(v), m.identifiers); }},
            {"series", false, [&](const JsonValue& v) { return store(read_optional_text(v), m.series); }},
            {"series_index", false, [&](const JsonValue& v) { return store(read_optional_f64(v), m.series_index); }},
            {"tags", true, [&](const JsonValue& v) { return store(read_text_list(v), m.tags); }},
            {"published", false, [&](const JsonValue& v) { return store(read_optional_text(v), m.published); }},
        });
}

CommandReply update_book_details(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto details = decode_book_details(context.args);
    if (!details) return error_reply(details.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto book = with_library(**state, context.sync.get(), [&](Library& library) {
        // The lekta:: prefix picks the library function over the handler of the same name. The
        // decoded details are moved out here, so this callback can do its work only once and
        // details must not be read afterwards.
        return lekta::update_book_details(library, *id, std::move(*details));
    });
    if (!book) return error_reply(book.error());
    return json_reply(book_to_json(*book));
}

CommandReply update_metadata(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto patch = decode_metadata_patch(context.args);
    if (!patch) return error_reply(patch.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto book = with_library(**state, context.sync.get(), [&](Library& library) { return save_metadata(library, *id, *patch); });
    if (!book) return error_reply(book.error());
    return json_reply(book_to_json(*book));
}

}  // namespace

std::expected<BookDetails, std::string> decode_book_details(const CommandArgs& args) {
    auto value = args.value("details");
    if (!value) return std::unexpected(value.error());
    BookDetails details;
    // The readers write through references to the local details, so the record is returned only
    // after read_record has reported success.
    auto read = read_record(
        **value, "struct BookDetails",
        {
            {"metadata", true, [&](const JsonValue& v) { return read_metadata(v, details.metadata); }},
            {"starred", true, [&](const JsonValue& v) { return store(read_bool(v), details.starred); }},
            {"status", true, [&](const JsonValue& v) { return store(deserialize_book_status(v), details.status); }},
            {"rating", false, [&](const JsonValue& v) { return store(read_optional_u8(v), details.rating); }},
        });
    if (!read) return std::unexpected(args.invalid("details", read.error()));
    return details;
}

std::expected<MetadataPatch, std::string> decode_metadata_patch(const CommandArgs& args) {
    auto value = args.value("patch");
    if (!value) return std::unexpected(value.error());
    MetadataPatch p;
    // Makes the reader for a list that may be null. The returned lambda captures the reference
    // target, which is bound to a member of p, so it stays usable after optional_list has returned
    // and for as long as p lives.
    auto optional_list = [](std::optional<std::vector<std::string>>& target) {
        return [&target](const JsonValue& v) -> ReadResult {
            // Null succeeds without touching the target, which leaves it unset, the same as a
            // member that was not sent.
            if (v.is_null()) return {};
            return store(read_text_list(v), target);
        };
    };
    auto read = read_record(
        **value, "struct MetadataPatch",
        {
            {"title", false, [&](const JsonValue& v) { return store(read_optional_text(v), p.title); }},
            {"authors", false, optional_list(p.authors)},
            {"series", false, [&](const JsonValue& v) { return store(read_optional_text(v), p.series); }},
            {"series_index", false, [&](const JsonValue& v) { return store(read_optional_f64(v), p.series_index); }},
            {"publisher", false, [&](const JsonValue& v) { return store(read_optional_text(v), p.publisher); }},
            {"published", false, [&](const JsonValue& v) { return store(read_optional_text(v), p.published); }},
            {"language", false, [&](const JsonValue& v) { return store(read_optional_text(v), p.language); }},
            {"tags", false, optional_list(p.tags)},
            {"identifiers", false, optional_list(p.identifiers)},
            {"description", false, [&](const JsonValue& v) { return store(read_optional_text(v), p.description); }},
            {"add_tags", false, [&](const JsonValue& v) { return store(read_text_list(v), p.add_tags); }},
        });
    if (!read) return std::unexpected(args.invalid("patch", read.error()));
    return p;
}

void register_details_commands(CommandTable& table) {
    table.add("update_book_details", RunsOn::Pool, update_book_details);
    table.add("update_metadata", RunsOn::Pool, update_metadata);
}

}  // namespace lekta::app
