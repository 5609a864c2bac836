#pragma once

// What a metadata or cover lookup asks for, how it is made from a stored book, and the payload
// that both lookup hooks of the calibre bridge receive.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"
#include "core/db/records.hpp"

namespace lekta::app {

struct LookupQuery {
    std::optional<std::string> title;
    std::vector<std::string> authors;
    // One value per identifier type, types in byte order.
    std::map<std::string, std::string> identifiers;

    bool operator==(const LookupQuery&) const = default;
};

// The ISBN without spaces and hyphens, with a final x raised to X: ten characters (nine
// digits and a digit, X or x) or thirteen digits. The check digit is not verified.
std::optional<std::string> normalize_isbn(std::string_view text);

// The trimmed title (none when blank), the authors as they are, and the identifiers a source
// can search by: "urn:"/"URN:" dropped, untyped ISBNs typed, types lowered and checked, the
// types that name no book (urn, uri, url, http, https, uuid, calibre) left out, ISBNs
// normalised, the first value of each type kept.
LookupQuery lookup_query_from_book(const Metadata& metadata);

// {"authors":[...],"identifiers":{...},"timeout":30,"title":...}.
nlohmann::json identify_payload_to_json(const LookupQuery& query);

// {"title":...,"authors":[...],"identifiers":{...}}, an absent title as null.
void write_lookup_query(JsonWriter& out, const LookupQuery& query);

// A query as the page sends it back: title missing, null or a text; authors and identifiers
// required; other members ignored. The error is the reason for the argument error.
std::expected<LookupQuery, std::string> read_lookup_query(const JsonValue& value);

}  // namespace lekta::app
