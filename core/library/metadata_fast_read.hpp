#pragma once

// A quick reader of stored metadata texts for the whole-library listing, over simdjson. It
// takes the plain object form and declines everything else (array form, a wrong type, a
// repeated field, deep nesting, a byte-order mark, escaped surrogates, numbers it cannot
// read as the strict reader does, any syntax error), leaving the decision and the error
// message to parse_metadata_json. Whatever it accepts, parse_metadata_json reads the same way.

#include <optional>
#include <string_view>
#include <vector>

#include "core/db/records.hpp"

namespace lekta {

std::optional<Metadata> read_metadata_fast(std::string_view text);

// The authors, series and tags of a stored metadata text, as views into this thread's reader:
// valid until the thread reads its next text.
struct FacetTexts {
    std::vector<std::string_view> authors;
    std::optional<std::string_view> series;
    std::vector<std::string_view> tags;
};

// Reads the facet fields of a text that read_metadata_fast accepts, checking the other fields'
// types as it does; false for every text it declines.
bool read_facet_texts_fast(std::string_view text, FacetTexts& out);

}  // namespace lekta
