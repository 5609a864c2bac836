/*
 * The kept listing of the whole library is filtered here, and the books that pass are handed out
 * by pointer or as copies. query_book_listing does the work: it takes the current kept listing,
 * tests the plain fields of each book, then the query words, and gathers pointers in listing
 * order. query_books and downloadable_book_ids both build on it, so they share its order, its
 * cover rule and its errors. downloads_folder stands apart and needs only the library folder.
 */
#include "core/library/book_query.hpp"

#include <algorithm>
#include <string>
#include <system_error>

#include "core/library/book_loading.hpp"
#include "core/library/kept_listing.hpp"
#include "core/base/unicode.hpp"
#include "core/base/work_in_parts.hpp"

namespace lekta {

namespace {

// Carries the error of a failed result into a result of another type. The result must hold an
// error, and the error is moved out of it, so callers return at once.
template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

bool any_equal(const std::vector<std::string>& texts, std::string_view wanted) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return ascii_equal_ignore_case(text, wanted); });
}

// Puts a blank between entries only, so an empty list adds nothing.
void append_joined(std::string& out, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += ' ';
        out += texts[i];
    }
}

// Title, authors, series and tags, joined by blanks and lower-cased as a whole.
std::string search_text(const Metadata& metadata) {
    // The blanks between the fields stay even when a field is empty: title "Dune", no authors, no
    // series and the tag "sf" give "dune", three blanks, "sf". They keep a query word from
    // matching across the end of one field and the start of the next.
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

// The words must be lower-cased already, as query_words leaves them. Each may occur anywhere, also
// inside a longer word: "une" finds "Dune". Without words the search text is not even built.
bool matches_query(const Metadata& metadata, const std::vector<std::string>& words) {
    if (words.empty()) return true;
    const std::string text = search_text(metadata);
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& word) { return text.find(word) != std::string::npos; });
}

// Lower-cases before splitting, so "Dune HERBERT" gives "dune" and "herbert". The words are copied
// into strings because the lowered text they are cut from ends with this function.
std::vector<std::string> query_words(const Filter& filter) {
    std::vector<std::string> words;
    if (!filter.query) return words;
    const std::string lowered = unicode_lower(*filter.query);
    for (std::string_view word : split_white_space(lowered)) words.emplace_back(word);
    return words;
}

// A filter field that is not set lets every book through. A book without a series fails whatever
// series is asked for, even an empty one.
bool passes_fields(const Book& book, const Filter& filter) {
    const Metadata& m = book.metadata;
    if (filter.starred_only && !book.starred) return false;
    if (filter.status && *filter.status != book.status) return false;
    if (filter.author && !any_equal(m.authors, *filter.author)) return false;
    if (filter.series && (!m.series || !ascii_equal_ignore_case(*m.series, *filter.series))) return false;
    if (filter.tag && !any_equal(m.tags, *filter.tag)) return false;
    return true;
}

}  // namespace

// Holding a share of the kept listing is what keeps the pointers in books_ valid after the Library
// has moved on to a newer one.
BookListing::BookListing(std::shared_ptr<const KeptListing> kept) : kept_(std::move(kept)) {}

std::vector<Book> BookListing::copies() const {
    // Copying is mostly allocating the books' texts, about a quarter of building a large
    // listing: a large one is copied in parts side by side.
    std::vector<Book> out(books_.size());
    // Every slot of the result exists before the work starts, so a part assigns by index without
    // growing the vector, and the order does not depend on which part ends first.
    work_in_parts(out.size(), part_count(out.size(), kCopiesSpreadFrom),
                  [&](std::size_t, std::size_t begin, std::size_t end) {
                      for (std::size_t i = begin; i < end; ++i) out[i] = *books_[i];
                  });
    return out;
}

CoreResult<BookListing> query_book_listing(Library& library, const Filter& filter) {
    auto kept = current_listing(library);
    if (!kept) return fail(kept);
    const std::vector<std::string> words = query_words(filter);
    BookListing listing(*kept);
    // Books whose cover file is missing are shown from copies without the cover; room for all
    // of them is made first, so that pointers into the copies stay valid.
    std::vector<const KeptBook*> passed;
    std::size_t without_cover = 0;
    for (const KeptBook& kept_book : (*kept)->books) {
        const Book& book = kept_book.book;
        if (!passes_fields(book, filter) || !matches_query(book.metadata, words)) continue;
        // An unreadable account record fails the listing only when its book passes the filter. The
        // error is copied, not moved, because the kept listing is shared and const.
        if (kept_book.account_error) return std::unexpected(*kept_book.account_error);
        // The disk is asked on each call, since a cover file may arrive after the listing was
        // kept. cover_path is read only behind the flag.
        const bool missing = kept_book.cover_waits_for_file && !cover_file_present(*book.cover_path);
        if (missing) ++without_cover;
        // Both vectors grow together, so index i means the same book in each; null marks a book
        // that is shown as it is.
        passed.push_back(missing ? &kept_book : nullptr);
        listing.books_.push_back(&book);
    }
    listing.uncovered_.reserve(without_cover);
    // With three books passed and only the middle one lacking its cover file, passed is null,
    // book, null; one copy is made and books_[1] is turned to uncovered_[0].
    for (std::size_t i = 0; i < passed.size(); ++i) {
        if (!passed[i]) continue;
        Book& copy = listing.uncovered_.emplace_back(passed[i]->book);
        copy.cover_path.reset();
        listing.books_[i] = &copy;
    }
    // The listing is moved into the result. A moved vector keeps its elements in place, so the
    // pointers into uncovered_ still hold.
    return listing;
}

CoreResult<std::vector<Book>> query_books(Library& library, const Filter& filter) {
    auto listing = query_book_listing(library, filter);
    if (!listing) return fail(listing);
    return listing->copies();
}

CoreResult<std::vector<std::int64_t>> downloadable_book_ids(Library& library) {
    // The empty filter passes every book, so one unreadable account record fails the whole call.
    auto listing = query_book_listing(library, Filter{});
    if (!listing) return fail(listing);
    std::vector<std::int64_t> ids;
    for (const Book* book : listing->books()) {
        const bool ready = std::any_of(book->elsewhere.begin(), book->elsewhere.end(),
                                       [](const RemoteFile& file) { return file.ready; });
        if (book->files.empty() && ready) ids.push_back(book->id);
    }
    return ids;
}

CoreResult<std::filesystem::path> downloads_folder(Library& library) {
    if (!library.folder) return std::unexpected(CoreError::invalid("this library has no folder for files"));
    std::filesystem::path folder = *library.folder / "downloads";
    std::error_code ec;
    // A folder that is already there is no error, so this can run before every download.
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(CoreError::io(ec));
    return folder;
}

}  // namespace lekta
