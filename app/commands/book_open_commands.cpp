/*
 * Opens a book for reading and then serves its entries. open_book looks up the record, picks a
 * readable file, reads its EPUB package and registers the file in the shared open_books.
 * read_book_file finds the file there by its id, so it fails until open_book has succeeded for
 * that file. The id it takes is the file's, as answered in file_id, not the book's.
 */
#include "app/commands/book_open_commands.hpp"

#include "app/dispatch/with_library.hpp"
#include "core/library/book_loading.hpp"

namespace lekta::app {

std::string opened_book_json(const OpenedBook& book) {
    JsonWriter out;
    out.begin_object()
        .key("file_id").integer(book.file_id)
        .key("opf_path").string(book.opf_path)
        .key("opf").string(book.opf)
        .key("sizes").begin_object();
    for (const auto& [path, size] : book.sizes) out.key(path).unsigned_integer(size);
    out.end_object().end_object();
    return out.take();
}

std::expected<HeldEntry, std::string> read_open_book_entry(const OpenBooks& open_books, std::int64_t file_id,
                                                           std::string_view path, std::uint64_t max_bytes,
                                                           BookReadBudget& budget) {
    const auto file = open_books.find(file_id);
    if (!file) return std::unexpected(std::string(kNotOpenText));
    auto entry = BookEntry::find(*file, path, max_bytes);
    if (!entry) return std::unexpected(core_error_to_string(entry.error()));
    // The room is taken after the entry's size is known but before its bytes are read, so waiting
    // reads do not yet hold their content in memory. If the read below fails, the hold goes out of
    // scope and gives the room back.
    auto hold = budget.reserve(file_id, entry->size());
    if (!hold) return std::unexpected(std::string(path) + " waited too long to be read");
    auto bytes = entry->read();
    if (!bytes) return std::unexpected(core_error_to_string(bytes.error()));
    return HeldEntry{std::move(*bytes), std::move(hold)};
}

namespace {

CommandReply open_book(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());

    // Only the record is loaded inside with_library; the EPUB is read after it returns, from the
    // copy of the record moved out here.
    auto book = with_library(**state, context.sync.get(), [&](Library& library) -> std::expected<Book, std::string> {
        auto loaded = load_book(library, *id);
        if (!loaded) return std::unexpected(core_error_to_string(loaded.error()));
        // Two layers are unwrapped: the outer one carries a database failure, the inner one is
        // empty when no book has this id.
        if (!*loaded) return std::unexpected("book " + std::to_string(*id) + " not found");
        return std::move(**loaded);
    });
    if (!book) return error_reply(book.error());

    // Files come in ascending id; the first EPUB without DRM is the one read.
    const BookFile* readable = nullptr;
    for (const BookFile& file : book->files) {
        if (file.format == Format::epub && file.protection == Protection::none) {
            readable = &file;
            break;
        }
    }
    // A book without files ends here too, with the same text.
    if (!readable) return error_reply(std::string(kOnlyEpubText));

    // The file is registered only after its package has been read, so a broken EPUB is not added
    // to the open books.
    auto opened = read_epub_package(readable->path, readable->id);
    if (!opened) return error_reply(core_error_to_string(opened.error()));
    (*state)->open_books.open(readable->id, readable->path);
    return json_reply(opened_book_json(*opened));
}

CommandReply read_book_file(const CommandContext& context) {
    auto file_id = context.args.integer("fileId");
    if (!file_id) return error_reply(file_id.error());
    auto path = context.args.text("path");
    if (!path) return error_reply(path.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto entry = read_open_book_entry((*state)->open_books, *file_id, *path);
    if (!entry) return error_reply(entry.error());
    // The hold travels with the bytes. Dropping it here would free the room while the web view
    // still has to take them.
    return webview::BytesReply{std::move(entry->bytes), std::move(entry->hold)};
}

}  // namespace

void register_book_open_commands(CommandTable& table) {
    table.add("open_book", RunsOn::Pool, open_book);
    // This command may wait for room in the read budget, so it runs with the book reads and not in
    // the general pool.
    table.add("read_book_file", RunsOn::BookReads, read_book_file);
}

}  // namespace lekta::app
