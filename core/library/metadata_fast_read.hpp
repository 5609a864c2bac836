#pragma once

// A quick reader of stored metadata texts for the whole-library listing, over simdjson. It
// takes the plain object form and declines everything else (array form, a wrong type, a
// repeated field, deep nesting, a byte-order mark, escaped surrogates, numbers it cannot
// read as the strict reader does, any syntax error), leaving the decision and the error
// message to parse_metadata_json. Whatever it accepts, parse_metadata_json reads the same way.

#include <optional>
#include <string_view>

#include "core/db/records.hpp"

namespace lekta {

std::optional<Metadata> read_metadata_fast(std::string_view text);

}  // namespace lekta
