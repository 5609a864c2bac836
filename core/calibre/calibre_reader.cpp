/*
 * Turns a calibre catalogue into CalibreBook records in two passes: one query yields the plain
 * columns of the books, then a few statements per book add its lists, description and rating. The
 * first pass collects the books in memory, and a single look at the optional tables between the
 * passes decides which statements the second one runs. Errors travel upward as CoreResult values,
 * and texts pass a UTF-8 check before they reach a record.
 */
#include "core/calibre/calibre_reader.hpp"

#include <sqlite3.h>

#include <utility>

#include "core/base/text.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// SQLite hands out whatever bytes a text column holds; calibre's data may come from anyone.
CoreResult<std::optional<std::string>> optional_utf8(const Statement& row, int index) {
    // The text is wrapped twice: the CoreResult tells whether the read worked, the optional
    // whether the column held NULL. Hence the double dereference for the bytes themselves.
    auto text = row.column_optional_text(index);
    if (!text) return std::unexpected(std::move(text.error()));
    if (*text && !is_valid_utf8(**text)) {
        // sqlite3_column_name can return a null pointer, for instance when memory runs out, and a
        // std::string must not be built from one; the "?" below stands in for it.
        const char* name = sqlite3_column_name(row.handle(), index);
        return std::unexpected(CoreError::db("invalid UTF-8 text at index " + std::to_string(index) + " (" +
                                             (name ? name : "?") + ")"));
    }
    return text;
}

CoreResult<std::string> required_utf8(const Statement& row, int index) {
    if (row.column_is_null(index)) {
        // column_text words the refusal of NULL the way every other column does.
        auto refused = row.column_text(index);
        return std::unexpected(std::move(refused.error()));
    }
    auto text = optional_utf8(row, index);
    if (!text) return std::unexpected(std::move(text.error()));
    // NULL was turned away above, so the inner optional holds a text here and may be dereferenced.
    return std::move(**text);
}

// The statement prepared with the book id bound as ?1.
CoreResult<Statement> per_book(Database& calibre, std::string_view sql, std::int64_t book_id) {
    auto statement = calibre.prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, book_id); !bound) return std::unexpected(std::move(bound.error()));
    return statement;
}

// Moves a successful value into the field and reduces the result to success or error, so that each
// read fits into one if. On failure the field keeps its earlier value.
template <typename T>
CoreResult<void> assign(T& field, CoreResult<T> value) {
    if (!value) return std::unexpected(std::move(value.error()));
    field = std::move(*value);
    return {};
}

// Filled once per import and shared by all its books, so that no statement is prepared against a
// table that is missing.
struct OptionalTables {
    bool comments = false;
    bool identifiers = false;
    bool ratings = false;
};

CoreResult<OptionalTables> find_optional_tables(Database& calibre) {
    OptionalTables found;
    if (auto r = assign(found.comments, calibre_table_exists(calibre, "comments")); !r) return std::unexpected(r.error());
    if (auto r = assign(found.identifiers, calibre_table_exists(calibre, "identifiers")); !r) {
        return std::unexpected(r.error());
    }
    if (auto r = assign(found.ratings, calibre_table_exists(calibre, "ratings")); !r) return std::unexpected(r.error());
    // The table ratings alone is not enough, because read_calibre_rating joins it with
    // books_ratings_link. The second answer overwrites the flag, which ends up true only when both
    // tables exist.
    if (found.ratings) {
        if (auto r = assign(found.ratings, calibre_table_exists(calibre, "books_ratings_link")); !r) {
            return std::unexpected(r.error());
        }
    }
    return found;
}

CoreResult<void> read_links(Database& calibre, const OptionalTables& tables, CalibreBook& book) {
    if (auto r = assign(book.authors, read_calibre_list(calibre, kCalibreAuthorsQuery, book.id)); !r) return r;
    if (auto r = assign(book.tags, read_calibre_list(calibre, kCalibreTagsQuery, book.id)); !r) return r;
    // Libraries without the language tables exist; their books simply have no language.
    auto languages = read_calibre_list(calibre, kCalibreLanguagesQuery, book.id);
    // The error is dropped here, unlike with the other lists. As read_calibre_list fails as a
    // whole, one NULL or badly encoded language code costs the book all its languages, but not the
    // import.
    if (languages) book.languages = std::move(*languages);
    if (tables.comments) {
        auto comments = read_calibre_comments(calibre, book.id);
        if (!comments) return std::unexpected(std::move(comments.error()));
        if (*comments) {
            // Comments that hold markup but no words can come out empty; the description then
            // stays none instead of becoming an empty text.
            std::string text = html_to_text(**comments);
            if (!text.empty()) book.description = std::move(text);
        }
    }
    if (tables.identifiers) {
        if (auto r = assign(book.identifiers, read_calibre_list(calibre, kCalibreIdentifiersQuery, book.id)); !r) {
            return r;
        }
    }
    if (tables.ratings) {
        if (auto r = assign(book.rating, read_calibre_rating(calibre, book.id)); !r) return r;
    }
    return {};
}

}  // namespace

// The column numbers follow the select list of kCalibreBooksQuery, from 0 for the id to 6 for the
// publisher, so the query and these calls must change together. A NULL title or path fails the
// row, while columns 3 to 6 may be NULL.
CoreResult<CalibreBook> calibre_book_from_row(const Statement& row) {
    CalibreBook book;
    if (auto r = assign(book.id, row.column_int64(0)); !r) return std::unexpected(r.error());
    if (auto r = assign(book.title, required_utf8(row, 1)); !r) return std::unexpected(r.error());
    if (auto r = assign(book.path, required_utf8(row, 2)); !r) return std::unexpected(r.error());
    if (auto r = assign(book.series_index, row.column_optional_double(3)); !r) return std::unexpected(r.error());
    std::optional<std::string> pubdate;
    if (auto r = assign(pubdate, optional_utf8(row, 4)); !r) return std::unexpected(r.error());
    // A date that normalize_date does not accept leaves published as none and does not fail the
    // book.
    if (pubdate) book.published = normalize_date(*pubdate);
    if (auto r = assign(book.series, optional_utf8(row, 5)); !r) return std::unexpected(r.error());
    if (auto r = assign(book.publisher, optional_utf8(row, 6)); !r) return std::unexpected(r.error());
    return book;
}

CoreResult<std::vector<CalibreBook>> import_calibre_library(Database& calibre) {
    std::vector<CalibreBook> books;
    {
        // The enclosing block destroys this statement before the per-book statements start, so the
        // read of books is finished by then.
        auto statement = calibre.prepare(kCalibreBooksQuery);
        if (!statement) return std::unexpected(std::move(statement.error()));
        auto read = statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
            auto book = calibre_book_from_row(row);
            if (!book) return std::unexpected(std::move(book.error()));
            books.push_back(std::move(*book));
            return {};
        });
        if (!read) return std::unexpected(std::move(read.error()));
    }
    auto tables = find_optional_tables(calibre);
    if (!tables) return std::unexpected(std::move(tables.error()));
    // Each book costs three to six prepared statements: authors, tags and languages, plus one for
    // each optional kind that was found. With all of them present, 1000 books mean 6000
    // statements.
    for (auto& book : books) {
        if (auto read = read_links(calibre, *tables, book); !read) return std::unexpected(std::move(read.error()));
    }
    return books;
}

CoreResult<bool> calibre_table_exists(Database& calibre, std::string_view table) {
    // EXISTS yields one row with 0 or 1 in either case, so a missing table is an ordinary value
    // and not a missing row. The name is compared with case, and a view does not count as a table.
    auto statement = calibre.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1)");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, table); !bound) return std::unexpected(std::move(bound.error()));
    if (auto row = statement->step_row(); !row) return std::unexpected(std::move(row.error()));
    auto exists = statement->column_int64(0);
    if (!exists) return std::unexpected(std::move(exists.error()));
    return *exists != 0;
}

CoreResult<std::vector<std::string>> read_calibre_list(Database& calibre, std::string_view sql,
                                                       std::int64_t book_id) {
    auto statement = per_book(calibre, sql, book_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    std::vector<std::string> texts;
    auto read = statement->for_each_row([&](const Statement& row) -> CoreResult<void> {
        // A NULL in column 0 fails the whole list instead of leaving a gap. The identifiers query
        // yields one when type or val is NULL, because joining with || gives NULL then.
        auto text = required_utf8(row, 0);
        if (!text) return std::unexpected(std::move(text.error()));
        texts.push_back(std::move(*text));
        return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    return texts;
}

CoreResult<std::optional<std::string>> read_calibre_comments(Database& calibre, std::int64_t book_id) {
    auto statement = per_book(calibre, "SELECT text FROM comments WHERE book = ?1", book_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<std::string>{};
    // The statement still stands on the row that step reached, so the column can be read here.
    return optional_utf8(*statement, 0);
}

CoreResult<std::optional<std::int64_t>> read_calibre_rating(Database& calibre, std::int64_t book_id) {
    // LIMIT 1 without an ORDER BY leaves it to SQLite which rating is taken when a book has
    // several links.
    auto statement = per_book(
        calibre, "SELECT r.rating FROM ratings r JOIN books_ratings_link l ON l.rating = r.id WHERE l.book = ?1 LIMIT 1",
        book_id);
    if (!statement) return std::unexpected(std::move(statement.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<std::int64_t>{};
    return statement->column_optional_int64(0);
}

}  // namespace lekta
