/*
 * Tidies a metadata record in place, field by field, and stops at the first value it must refuse.
 * Texts are trimmed before they are checked, so a title of blanks counts as empty and a blank date
 * as absent.
 */
#include "core/db/metadata_rules.hpp"

#include <cmath>
#include <unordered_set>

#include "core/base/text.hpp"
#include "core/base/unicode.hpp"

namespace lekta {

namespace {

// Trims a present text; an empty result becomes none.
void trim_optional(std::optional<std::string>& text) {
    if (!text) return;
    const std::string_view trimmed = trim_white_space(*text);
    if (trimmed.empty()) text.reset();
    else *text = std::string(trimmed);
}

}  // namespace

std::vector<std::string> clean_name_list(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    std::unordered_set<std::string> kept_keys;
    for (const std::string& name : names) {
        const std::string_view trimmed = trim_white_space(name);
        if (trimmed.empty()) continue;
        // The lower-cased form serves only as the key: of "Sci-Fi" and "sci-fi", the first in the
        // list survives.
        if (!kept_keys.insert(unicode_lower(trimmed)).second) continue;
        kept.emplace_back(trimmed);
    }
    return kept;
}

CoreResult<void> normalize_metadata(Metadata& m) {
    m.title = std::string(trim_white_space(m.title));
    if (m.title.empty()) return std::unexpected(CoreError::invalid(std::string(kEmptyTitleText)));
    trim_optional(m.language);
    trim_optional(m.publisher);
    trim_optional(m.description);
    trim_optional(m.series);
    m.authors = clean_name_list(m.authors);
    m.tags = clean_name_list(m.tags);
    if (m.series_index && (!std::isfinite(*m.series_index) || *m.series_index < 0)) {
        return std::unexpected(CoreError::invalid(std::string(kSeriesPositionText)));
    }
    // This runs after the check, so a negative position is refused even when there is no series.
    if (!m.series) m.series_index.reset();
    trim_optional(m.published);
    if (m.published) {
        const auto date = normalize_date(*m.published);
        // A different length means the text held more than the date: 16 characters reduced to a
        // date of 10 are refused, not silently cut.
        if (!date || date->size() != m.published->size()) {
            return std::unexpected(CoreError::invalid(std::string(kPublishedText)));
        }
        m.published = *date;
    }
    return {};
}

}  // namespace lekta
