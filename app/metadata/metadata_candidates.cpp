/*
 * Turns the raw matches of a metadata source into offers and writes them as JSON.
 * candidates_to_metadata takes over the raw matches, fills a Metadata from each, has
 * normalize_metadata tidy it and pairs it with a cover query; write_metadata_candidate then puts
 * one such pair on a JsonWriter. A match that cannot be made usable is dropped silently, so the
 * result may be shorter than the input, or empty, without being an error.
 */
#include "app/metadata/metadata_candidates.hpp"

#include "app/commands/book_record_json.hpp"
#include "core/base/text.hpp"
#include "core/base/unicode.hpp"
#include "core/db/metadata_rules.hpp"

namespace lekta::app {

namespace {

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto trimmed = trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string compact_json(const JsonValue& value) {
    JsonWriter out;
    out.json(to_ordered_json(value));
    return out.take();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> candidate_identifiers(const std::map<std::string, JsonValue>& identifiers) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [type, value] : identifiers) {
        if (value.is_null()) continue;
        std::string text = value.is_string() ? value.string : compact_json(value);
        if (trim_white_space(text).empty()) continue;
        pairs.emplace_back(type, std::move(text));
    }
    return pairs;
}

std::vector<MetadataCandidate> candidates_to_metadata(std::vector<plugin::RawCandidate> candidates) {
    std::vector<MetadataCandidate> usable;
    for (plugin::RawCandidate& raw : candidates) {
        auto title = trimmed_or_none(raw.title);
        if (!title) continue;
        const auto pairs = candidate_identifiers(raw.identifiers);
        // The pairs come from a map, so their types are unique and this second map loses none; it
        // feeds both the type:value texts below and the cover query.
        const std::map<std::string, std::string> identifiers(pairs.begin(), pairs.end());

        Metadata metadata;
        // Copied, not moved, because the cover query takes the same title at the end of the loop.
        metadata.title = *title;
        metadata.authors = std::move(raw.authors);
        metadata.tags = std::move(raw.tags);
        for (const auto& [type, value] : identifiers) metadata.identifiers.push_back(type + ":" + value);
        metadata.series = trimmed_or_none(raw.series);
        if (metadata.series) metadata.series_index = raw.series_index;
        metadata.publisher = trimmed_or_none(raw.publisher);
        if (raw.comments_html) {
            std::string description = html_to_text(*raw.comments_html);
            if (!description.empty()) metadata.description = std::move(description);
        }
        if (!raw.languages.empty()) metadata.language = std::move(raw.languages.front());
        if (raw.published) metadata.published = normalize_date(*raw.published);

        if (!normalize_metadata(metadata)) {
            // The series position and the date are given up together, whichever caused the
            // refusal; the series name stays.
            metadata.series_index.reset();
            metadata.published.reset();
            if (!normalize_metadata(metadata)) continue;
        }
        // The authors are read after the tidy-up, the title and identifiers as they were before
        // it. The query must be built before metadata is moved away on the next line.
        LookupQuery cover_query{std::move(title), metadata.authors, identifiers};
        usable.push_back({std::move(raw.source), std::move(metadata), std::move(cover_query)});
    }
    return usable;
}

void write_metadata_candidate(JsonWriter& out, const MetadataCandidate& candidate) {
    out.begin_object().key("source").string(candidate.source).key("metadata");
    serialize_metadata(out, candidate.metadata);
    out.key("cover_query");
    write_lookup_query(out, candidate.cover_query);
    out.end_object();
}

}  // namespace lekta::app
