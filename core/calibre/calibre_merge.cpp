/*
 * Works out which calibre values a library book should take and returns them as a patch, without
 * saving anything. A book the import created takes whatever calibre has; one that was there before
 * has just its gaps filled. Fields left unset in the patch stand for no change.
 */
#include "core/calibre/calibre_merge.hpp"

#include <algorithm>

#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// The calibre value, when calibre has one and the book takes it.
template <typename T>
std::optional<T> taken(const std::optional<T>& value, bool takes) {
    return value && takes ? value : std::nullopt;
}

std::optional<std::vector<std::string>> taken_list(const std::vector<std::string>& values, bool takes) {
    // An empty calibre list gives no value, so it cannot clear the book's own.
    if (values.empty() || !takes) return std::nullopt;
    return values;
}

// The book's identifiers followed by calibre's that it lacks (ASCII case aside); none when
// calibre adds nothing.
std::optional<std::vector<std::string>> merged_identifiers(const std::vector<std::string>& stored,
                                                           const std::vector<std::string>& calibre) {
    std::vector<std::string> merged = stored;
    for (const auto& identifier : calibre) {
        // Compared with the growing list, so repeats within calibre's list are dropped too: a:1
        // with A:1, b:2 and B:2 gives a:1, b:2.
        const bool known = std::ranges::any_of(
            merged, [&](const std::string& present) { return ascii_equal_ignore_case(present, identifier); });
        if (!known) merged.push_back(identifier);
    }
    if (merged.size() == stored.size()) return std::nullopt;
    return merged;
}

}  // namespace

MetadataPatch merge_calibre_metadata(const CalibreBook& calibre, const Book& book, bool created) {
    const Metadata& stored = book.metadata;
    MetadataPatch patch;
    if (created) patch.title = calibre.title;
    patch.authors = taken_list(calibre.authors, created || stored.authors.empty());
    patch.series = taken(calibre.series, created || !stored.series);
    // The index goes with the series: a book that keeps its own series keeps its index state too,
    // even if it has no number.
    if (calibre.series) patch.series_index = taken(calibre.series_index, created || !stored.series);
    patch.publisher = taken(calibre.publisher, created || !stored.publisher);
    patch.description = taken(calibre.description, created || !stored.description);
    patch.published = taken(calibre.published, created || !stored.published);
    if (!calibre.languages.empty() && (created || !stored.language)) patch.language = calibre.languages.front();
    patch.tags = taken_list(calibre.tags, created || stored.tags.empty());
    // Merged even for a created book, so identifiers found in its file survive.
    patch.identifiers = merged_identifiers(stored.identifiers, calibre.identifiers);
    return patch;
}

bool patch_changes_anything(const MetadataPatch& patch) { return patch != MetadataPatch{}; }

}  // namespace lekta
