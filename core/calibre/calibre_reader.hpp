#pragma once

// Reading the catalogue of a calibre library, its `metadata.db`, into one plain record per row
// of calibre's table `books`. Only reads, through the connection it is given; it knows nothing
// of files or folders. Every failure is a Db error; no partial list is answered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "core/db/sqlite.hpp"

namespace lekta {

// One calibre book, as its catalogue describes it.
struct CalibreBook {
    std::int64_t id = 0;
    std::string title;
    std::string path;  // the book's folder, relative to the calibre library folder
    std::optional<double> series_index;
    std::optional<std::string> published;  // YYYY, YYYY-MM or YYYY-MM-DD
    std::optional<std::string> series;
    std::optional<std::string> publisher;
    std::vector<std::string> authors;      // in the order of calibre's link rows
    std::vector<std::string> tags;         // in calibre's order of names
    std::vector<std::string> languages;    // language codes, in calibre's order for the book
    std::vector<std::string> identifiers;  // "type:value", in calibre's order of types
    std::optional<std::string> description;  // plain text from the comments' HTML
    std::optional<std::int64_t> rating;      // calibre's own scale, unchanged

    bool operator==(const CalibreBook&) const = default;
};

// The books query and the per-book statements; each per-book statement takes the calibre
// book id as ?1.
inline constexpr std::string_view kCalibreBooksQuery =
    "SELECT b.id, b.title, b.path, b.series_index, b.pubdate, "
    "(SELECT s.name FROM series s JOIN books_series_link bsl ON bsl.series = s.id WHERE bsl.book = b.id LIMIT 1) "
    "AS series, "
    "(SELECT p.name FROM publishers p JOIN books_publishers_link bpl ON bpl.publisher = p.id WHERE bpl.book = b.id "
    "LIMIT 1) AS publisher "
    "FROM books b ORDER BY b.id";
inline constexpr std::string_view kCalibreAuthorsQuery =
    "SELECT a.name FROM authors a JOIN books_authors_link l ON l.author = a.id WHERE l.book = ?1 ORDER BY l.id";
inline constexpr std::string_view kCalibreTagsQuery =
    "SELECT t.name FROM tags t JOIN books_tags_link l ON l.tag = t.id WHERE l.book = ?1 ORDER BY t.name";
inline constexpr std::string_view kCalibreLanguagesQuery =
    "SELECT lc.lang_code FROM languages lc JOIN books_languages_link l ON l.lang_code = lc.id WHERE l.book = ?1 "
    "ORDER BY l.item_order";
inline constexpr std::string_view kCalibreIdentifiersQuery =
    "SELECT type || ':' || val FROM identifiers WHERE book = ?1 ORDER BY type";

// The whole catalogue, in ascending calibre id. The tables comments, identifiers, ratings and
// books_ratings_link may be missing (their fields stay empty), and a failing language query
// leaves the languages empty; any other fault ends the read.
CoreResult<std::vector<CalibreBook>> import_calibre_library(Database& calibre);

// The seven columns of one row of the books query; the lists stay empty.
CoreResult<CalibreBook> calibre_book_from_row(const Statement& row);

CoreResult<bool> calibre_table_exists(Database& calibre, std::string_view table);

// Column 0 of every row of the statement run for one book, as UTF-8 texts in row order.
CoreResult<std::vector<std::string>> read_calibre_list(Database& calibre, std::string_view sql,
                                                       std::int64_t book_id);

// The raw HTML of the book's comments; none for no row or NULL.
CoreResult<std::optional<std::string>> read_calibre_comments(Database& calibre, std::int64_t book_id);

// The rating row linked to the book; none for no row or NULL.
CoreResult<std::optional<std::int64_t>> read_calibre_rating(Database& calibre, std::int64_t book_id);

}  // namespace lekta
