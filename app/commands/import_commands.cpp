/*
 * Adds the book file at a given path to the library and answers with the resulting book, whether
 * it was created, its warnings and a DRM flag worked out over all its files.
 */
#include "app/commands/import_commands.hpp"

#include <algorithm>
#include <filesystem>

#include "app/commands/book_record_json.hpp"
#include "app/dispatch/with_library.hpp"

namespace lekta::app {

namespace {

// One DRM file among several is enough, and a book without files gives false.
bool has_drm_file(const Book& book) {
    return std::ranges::any_of(book.files, [](const BookFile& file) { return file.protection == Protection::drm; });
}

CommandReply import_book(const CommandContext& context) {
    auto path = context.args.file_path("path");
    if (!path) return error_reply(path.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto outcome = with_library(**state, context.sync.get(),
                                [&](Library& library) { return import_book_file(library, *path); });
    return reply_with(outcome, write_imported_book);
}

}  // namespace

void write_imported_book(JsonWriter& out, const ImportOutcome& outcome) {
    out.begin_object().key("book");
    // The key just written still waits for its value, so the record has to come next, before any
    // other key.
    serialize_book_record(out, outcome.book);
    out.key("drm_protected").boolean(has_drm_file(outcome.book));
    out.key("created").boolean(outcome.created);
    out.key("warnings").string_array(outcome.warnings);
    out.end_object();
}

void register_import_commands(CommandTable& table) { table.add("import_book", RunsOn::Pool, import_book); }

}  // namespace lekta::app
