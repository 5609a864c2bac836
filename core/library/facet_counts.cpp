/*
 * Tallies authors, series and tags over the whole library by one of two routes that share the same
 * counting step. When a current kept listing exists, its books are walked in memory. Otherwise the
 * metadata texts are read row by row, with a quick reader first and the full reader for a text it
 * declines. A failed read returns the error and no partial counts.
 */
#include "core/library/facet_counts.hpp"

#include <string_view>

#include "core/library/book_loading.hpp"
#include "core/library/kept_listing.hpp"
#include "core/library/metadata_fast_read.hpp"

namespace lekta {

namespace {

template <typename T>
std::unexpected<CoreError> fail(CoreResult<T>& result) {
    return std::unexpected(std::move(result.error()));
}

// The tally's transparent comparison lets a string_view be looked up without building a string
// first.
void count(FacetTally& tally, std::string_view name) {
    // Most names repeat, so the lookup comes first and only a new name is copied.
    if (auto found = tally.find(name); found != tally.end()) ++found->second;
    else tally.emplace(std::string(name), 1);
}

// Templated because the two readers hold their texts in different types. Repeats within a book are
// not filtered: a tag listed twice in one book adds 2.
template <typename Texts>
void count_book(FacetCounts& counts, const Texts& authors, const auto& series, const Texts& tags) {
    for (const auto& author : authors) count(counts.authors, author);
    if (series) count(counts.series, *series);
    for (const auto& tag : tags) count(counts.tags, tag);
}

CoreResult<FacetCounts> count_from_texts(Library& library) {
    auto statement = library.connection.prepare("SELECT metadata FROM books ORDER BY id");
    if (!statement) return fail(statement);
    FacetCounts counts;
    FacetTexts texts;
    while (true) {
        auto stepped = statement->step();
        if (!stepped) return fail(stepped);
        if (!*stepped) break;
        // SQLite keeps a column's text only until the next step, so each row is counted, with new
        // names copied, before the loop moves on.
        auto text = statement->column_text_view(0);
        if (!text) return fail(text);
        if (read_facet_texts_fast(*text, texts)) {
            count_book(counts, texts.authors, texts.series, texts.tags);
            continue;
        }
        // A text the quick reader declines is read as the listing reads it, error included.
        auto metadata = read_stored_metadata(*text);
        if (!metadata) return fail(metadata);
        count_book(counts, metadata->authors, metadata->series, metadata->tags);
    }
    return counts;
}

}  // namespace

CoreResult<FacetCounts> count_facets(Library& library) {
    auto kept = kept_listing_if_current(library);
    if (!kept) return fail(kept);
    // No current listing is not an error; it only means that the database has to be read.
    if (!*kept) return count_from_texts(library);
    FacetCounts counts;
    for (const KeptBook& book : (*kept)->books) {
        const Metadata& m = book.book.metadata;
        count_book(counts, m.authors, m.series, m.tags);
    }
    return counts;
}

}  // namespace lekta
