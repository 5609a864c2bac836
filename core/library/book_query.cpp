#include "core/library/book_query.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <unordered_map>

#include "core/library/book_loading.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

bool any_equal(const std::vector<std::string>& texts, std::string_view wanted) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return ascii_equal_ignore_case(text, wanted); });
}

void append_joined(std::string& out, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ' ';
        out += texts[i];
    }
}

// Title, authors, series and tags, joined by blanks and lower-cased as a whole.
std::string search_text(const Metadata& metadata) {
    std::string text = metadata.title;
    text += ' ';
    append_joined(text, metadata.authors);
    text += ' ';
    if (metadata.series) text += *metadata.series;
    text += ' ';
    append_joined(text, metadata.tags);
    // Full lower-casing leaves nothing to do beyond A-Z in a text that is all ASCII.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    return ascii ? ascii_lower(text) : unicode_lower(text);
}

bool matches_query(const Metadata& metadata, const std::vector<std::string>& words) {
    if (words.empty()) return true;
    const std::string text = search_text(metadata);
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

std::vector<std::string> query_words(const Filter& filter) {
    std::vector<std::string> words;
    if (!filter.query) return words;
    const std::string lowered = unicode_lower(*filter.query);
    for (std::string_view word : split_white_space(lowered)) words.emplace_back(word);
    return words;
}

bool passes_fields(const Book& book, const Filter& filter) {
    const Metadata& m = book.metadata;
    if (filter.starred_only && !book.starred) return false;
    if (filter.status && *filter.status != book.status) return false;
    if (filter.author && !any_equal(m.authors, *filter.author)) return false;
    if (filter.series && (!m.series || !ascii_equal_ignore_case(*m.series, *filter.series))) return false;
    if (filter.tag && !any_equal(m.tags, *filter.tag)) return false;
    return true;
}

// Every file row, grouped by book id, each list in ascending file id.
CoreResult<std::unordered_map<std::int64_t, std::vector<BookFile>>> files_by_book(Library& library) {
    auto statement = library.connection.prepare(std::string(kFileQuery) + " ORDER BY id");
    if (!statement) return fail(statement);
    std::unordered_map<std::int64_t, std::vector<BookFile>> groups;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto file = read_file_row(*statement);
        if (!file) return fail(file);
        auto book_id = statement->column_int64(6);
        if (!book_id) return fail(book_id);
        file->path = resolve_stored_path(library, file->path);
        groups[*book_id].push_back(std::move(*file));
    }
    return groups;
}

}  // namespace

CoreResult<std::vector<Book>> query_books(Library& library, const Filter& filter) {
    auto groups = files_by_book(library);
    if (!groups) return fail(groups);

    const std::vector<std::string> words = query_words(filter);
    auto statement = library.connection.prepare(std::string(kBookQuery) + " ORDER BY id");
    if (!statement) return fail(statement);
    std::vector<Book> result;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        auto row = read_book_row(*statement);
        if (!row) return fail(row);
        std::vector<BookFile> files;
        if (auto group = groups->find(row->id); group != groups->end()) files = std::move(group->second);
        auto book = book_from_row(library, std::move(*row), std::move(files));
        if (!book) return fail(book);
        if (!passes_fields(*book, filter) || !matches_query(book->metadata, words)) continue;
        result.push_back(std::move(*book));
    }
    if (auto attached = attach_account_files(library, result); !attached) return fail(attached);
    return result;
}

CoreResult<std::vector<std::int64_t>> downloadable_book_ids(Library& library) {
    auto books = query_books(library, Filter{});
    if (!books) return fail(books);
    std::vector<std::int64_t> ids;
    for (const Book& book : *books) {
        const bool ready = std::any_of(book.elsewhere.begin(), book.elsewhere.end(),
                                       [](const RemoteFile& file) { return file.ready; });
        if (book.files.empty() && ready) ids.push_back(book.id);
    }
    return ids;
}

CoreResult<std::filesystem::path> downloads_folder(Library& library) {
    if (!library.folder) return std::unexpected(CoreError::io(ENOENT));
    std::filesystem::path folder = *library.folder / "downloads";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(CoreError::io(ec));
    return folder;
}

}  // namespace lekta
