/*
 * Answers the commands that list books, count facets, load one book and replace a cover, and
 * gathers the registration of further command groups. A handler decodes its arguments, if it takes
 * any, then gets the app state, does its library work inside with_library, and shapes the result
 * as JSON once that call has returned. The first failure along this path becomes the error reply.
 * Arguments given as JSON objects go through decode_filter and decode_cover, which build a plain
 * struct or the argument error text.
 */
#include "app/commands/library_commands.hpp"

#include <cstdint>

#include "app/commands/book_record_json.hpp"
#include "app/commands/bulk_edit.hpp"
#include "app/commands/collection_commands.hpp"
#include "app/commands/details_commands.hpp"
#include "app/commands/reading_commands.hpp"
#include "core/base/json_record.hpp"
#include "app/commands/series_commands.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/base/base64_strict.hpp"
#include "core/library/book_loading.hpp"
#include "core/library/book_query.hpp"
#include "core/library/covers.hpp"
#include "core/library/facet_counts.hpp"
#include "plugin/plugin_error.hpp"

namespace lekta::app {

namespace {

inline constexpr std::string_view kNoCoverStorageText = "this library has no managed storage for covers";

// Writes each entry as a two-element array and keeps the tally's own order: counts of 3 for "sea"
// and 1 for "war" come out as [["sea",3],["war",1]]. An empty tally gives [].
void write_tally(JsonWriter& out, const FacetTally& tally) {
    out.begin_array();
    for (const auto& [name, count] : tally) out.begin_array().string(name).unsigned_integer(count).end_array();
    out.end_array();
}

CommandReply list_books(const CommandContext& context) {
    auto filter = decode_filter(context.args);
    if (!filter) return error_reply(filter.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto books = with_library(**state, context.sync.get(), [&](Library& library) {
        // decode_filter gives an empty optional when no filter was sent; a default Filter stands
        // in for it here, so query_book_listing has one path for both cases.
        return query_book_listing(library, filter->value_or(Filter{}));
    });
    if (!books) return error_reply(books.error());
    return json_reply(book_list_json(books->books()));
}

CommandReply facets(const CommandContext& context) {
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto counts = with_library(**state, context.sync.get(), [](Library& library) { return count_facets(library); });
    if (!counts) return error_reply(counts.error());
    return json_reply(facets_json(*counts));
}

CommandReply get_book(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto book = with_library(**state, context.sync.get(), [&](Library& library) { return load_book(library, *id); });
    if (!book) return error_reply(book.error());
    // Two layers are tested: the outer one holds a failure, the inner one is empty when there is
    // no such book. A missing book is answered with null here, while set_cover treats it as an
    // error.
    if (!*book) return null_reply();
    return json_reply(book_to_json(**book));
}

struct CoverArgs {
    std::string format;
    std::string data_base64;
};

std::expected<CoverArgs, std::string> decode_cover(const CommandArgs& args) {
    auto value = args.value("cover");
    if (!value) return std::unexpected(value.error());
    CoverArgs cover;
    // source, width and height are read so that they pass through their readers, then dropped;
    // CoverArgs keeps just the two members that set_cover uses.
    std::string source;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    auto read = read_record(**value, "struct CoverImage",
                            {
                                {"source", true, [&](const JsonValue& v) { return store(read_record_text(v), source); }},
                                {"format", true, [&](const JsonValue& v) { return store(read_record_text(v), cover.format); }},
                                {"width", true, [&](const JsonValue& v) { return store(read_u32(v), width); }},
                                {"height", true, [&](const JsonValue& v) { return store(read_u32(v), height); }},
                                {"data_base64", true,
                                 [&](const JsonValue& v) { return store(read_record_text(v), cover.data_base64); }},
                            });
    if (!read) return std::unexpected(args.invalid("cover", read.error()));
    return cover;
}

CommandReply set_cover(const CommandContext& context) {
    auto id = context.args.integer("bookId");
    if (!id) return error_reply(id.error());
    auto cover = decode_cover(context.args);
    if (!cover) return error_reply(cover.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // Decoded before with_library, so the work on a large image does not hold the library lock,
    // and bad base64 is refused before any book is looked up.
    auto image = decode_base64_strict(cover->data_base64);
    if (!image)
        return error_reply(
            plugin::plugin_error_to_string(plugin::PluginError::runtime("cover is not valid base64: " + image.error())));
    auto book = with_library(**state, context.sync.get(), [&](Library& library) -> std::expected<Book, std::string> {
        // A library without a folder has nowhere to keep cover files.
        auto loaded = load_book(library, *id);
        if (!loaded) return std::unexpected(core_error_to_string(loaded.error()));
        // The loaded record serves only to show that the book exists; the reply is built from the
        // one save_cover returns. This test stands before the folder test, so an unknown id is
        // reported as not found even in a library without a folder.
        if (!*loaded) return std::unexpected(core_error_to_string(CoreError::not_found("book " + std::to_string(*id))));
        if (!library.folder) return std::unexpected(std::string(kNoCoverStorageText));
        auto saved = save_cover(library, *id, *image, cover->format);
        if (!saved) return std::unexpected(core_error_to_string(saved.error()));
        return std::move(*saved);
    });
    if (!book) return error_reply(book.error());
    return json_reply(book_to_json(*book));
}

}  // namespace

std::expected<std::optional<Filter>, std::string> decode_filter(const CommandArgs& args) {
    auto value = args.value("filter");
    // An error from value() counts as no filter, not as a failure. The order of the two tests
    // matters: is_null may be reached only when value holds a pointer.
    if (!value || (*value)->is_null()) return std::optional<Filter>{};
    Filter filter;
    auto read = read_record(
        **value, "struct Filter",
        {
            {"query", false, [&](const JsonValue& v) { return store(read_optional_text(v), filter.query); }},
            {"author", false, [&](const JsonValue& v) { return store(read_optional_text(v), filter.author); }},
            {"series", false, [&](const JsonValue& v) { return store(read_optional_text(v), filter.series); }},
            {"tag", false, [&](const JsonValue& v) { return store(read_optional_text(v), filter.tag); }},
            {"starred_only", true, [&](const JsonValue& v) { return store(read_bool(v), filter.starred_only); }},
            {"status", false,
             [&](const JsonValue& v) -> ReadResult {
                 // Null means no status restriction and is caught here, so deserialize_book_status
                 // is handed non-null values only.
                 if (v.is_null()) {
                     filter.status.reset();
                     return {};
                 }
                 return store(deserialize_book_status(v), filter.status);
             }},
        });
    if (!read) return std::unexpected(args.invalid("filter", read.error()));
    return std::optional(std::move(filter));
}

// Each key must be followed at once by its tally, since write_tally writes a bare array and relies
// on the caller for the name.
std::string facets_json(const FacetCounts& counts) {
    JsonWriter out;
    out.begin_object();
    out.key("authors");
    write_tally(out, counts.authors);
    out.key("series");
    write_tally(out, counts.series);
    out.key("tags");
    write_tally(out, counts.tags);
    out.end_object();
    return out.take();
}

void register_library_commands(CommandTable& table) {
    table.add("list_books", RunsOn::Pool, list_books);
    table.add("facets", RunsOn::Pool, facets);
    table.add("get_book", RunsOn::Pool, get_book);
    table.add("set_cover", RunsOn::Pool, set_cover);
    // From here on the same table is handed to the other groups, so one call to this function
    // registers them all. Import, export and removal are not among them and need their own
    // register calls.
    register_reading_commands(table);
    register_details_commands(table);
    register_series_commands(table);
    register_collection_commands(table);
    register_bulk_edit_commands(table);
}

}  // namespace lekta::app
