#pragma once

// The matches that a metadata source found, made ready to offer: each raw match becomes a
// complete, tidied Metadata with the query that fetches its own cover.

#include <string>
#include <utility>
#include <vector>

#include "app/metadata/lookup_query.hpp"
#include "core/base/json_writer.hpp"
#include "core/db/records.hpp"
#include "plugin/replies.hpp"

namespace lekta::app {

struct MetadataCandidate {
    std::string source;  // as the plugin named it
    Metadata metadata;
    LookupQuery cover_query;
};

// The (type, value) pairs of a match's identifiers, in the object's order: nulls and values
// that are blank after trimming are skipped; a value that is not a text is its compact JSON.
std::vector<std::pair<std::string, std::string>> candidate_identifiers(const std::map<std::string, JsonValue>& identifiers);

// The usable matches, in order. A match without a title is left out; a series position needs a
// series; a match whose metadata the tidy-up refuses even without its series position and date
// is left out.
std::vector<MetadataCandidate> candidates_to_metadata(std::vector<plugin::RawCandidate> candidates);

// {"source":...,"metadata":{...},"cover_query":{...}}.
void write_metadata_candidate(JsonWriter& out, const MetadataCandidate& candidate);

}  // namespace lekta::app
