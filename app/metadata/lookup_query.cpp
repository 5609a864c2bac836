/*
 * Builds the query for a metadata lookup from a stored book or a JSON record, and writes it out as
 * a payload or through a JsonWriter. Identifiers from a book pass through searchable_identifier,
 * which drops unusable ones and normalises ISBNs, while those read from JSON skip that step.
 * write_lookup_query uses the same three keys that read_lookup_query reads.
 */
#include "app/metadata/lookup_query.hpp"

#include <algorithm>
#include <array>

#include "app/dispatch/command_args.hpp"
#include "core/base/json_record.hpp"
#include "core/base/unicode.hpp"

namespace lekta::app {

namespace {

constexpr int kLookupTimeoutSeconds = 30;

// Without this list a stored web address would split at its first colon into the type "https" and
// a value starting with "//".
constexpr std::array<std::string_view, 7> kTypesThatNameNoBook{"urn", "uri", "url", "http", "https", "uuid", "calibre"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

// Expects a type already in lower case, as searchable_identifier passes it; an upper-case letter
// fails.
bool is_searchable_type(std::string_view type) {
    if (type.empty() || !is_ascii_lower_letter(type.front())) return false;
    return std::ranges::all_of(type, [](char c) {
        return is_ascii_lower_letter(c) || is_ascii_digit(c) || c == '_' || c == '-';
    });
}

// The (type, value) pair of one stored identifier text, or none when a source cannot use it.
std::optional<std::pair<std::string, std::string>> searchable_identifier(std::string_view text) {
    text = trim_white_space(text);
    // "urn:isbn:978-0-306-40615-7" loses its prefix here, splits at the next colon and ends as the
    // type isbn with the value 9780306406157.
    if (text.starts_with("urn:") || text.starts_with("URN:")) text.remove_prefix(4);
    const std::size_t colon = text.find(':');
    // Without a colon there is no type to go by, so the text counts only when it has the shape of
    // an ISBN.
    if (colon == std::string_view::npos) {
        auto isbn = normalize_isbn(text);
        if (!isbn) return std::nullopt;
        return std::pair{std::string("isbn"), std::move(*isbn)};
    }
    std::string type = ascii_lower(trim_white_space(text.substr(0, colon)));
    std::string value(trim_white_space(text.substr(colon + 1)));
    if (!is_searchable_type(type)) return std::nullopt;
    if (std::ranges::find(kTypesThatNameNoBook, type) != kTypesThatNameNoBook.end()) return std::nullopt;
    if (value.empty()) return std::nullopt;
    if (type == "isbn") {
        auto isbn = normalize_isbn(value);
        if (!isbn) return std::nullopt;
        value = std::move(*isbn);
    }
    return std::pair{std::move(type), std::move(value)};
}

std::expected<std::map<std::string, std::string>, std::string> read_text_map(const JsonValue& value) {
    if (!value.is_object()) return std::unexpected("invalid type: " + unexpected_value_text(value) + ", expected a map");
    std::map<std::string, std::string> out;
    for (const JsonMember& member : value.members) {
        auto text = read_record_text(member.value);
        if (!text) return std::unexpected(text.error());
        // The last of several equal names wins here, whereas lookup_query_from_book keeps the
        // first.
        out.insert_or_assign(member.name, std::move(*text));
    }
    return out;
}

}  // namespace

// Tests the length and the characters only: the check digit is not computed, so any 13 digits
// pass.
std::optional<std::string> normalize_isbn(std::string_view text) {
    std::string rest;
    for (char c : text)
        if (c != ' ' && c != '-') rest += c;
    // The size test must come first: it keeps begin() + 9 and rest[9] within the text.
    const bool isbn10 = rest.size() == 10 && std::all_of(rest.begin(), rest.begin() + 9, is_ascii_digit) &&
                        (is_ascii_digit(rest[9]) || rest[9] == 'X' || rest[9] == 'x');
    const bool isbn13 = rest.size() == 13 && std::ranges::all_of(rest, is_ascii_digit);
    if (!isbn10 && !isbn13) return std::nullopt;
    // Only the ten-character form can end in x. Writing it as X gives both spellings one result.
    if (rest.back() == 'x') rest.back() = 'X';
    return rest;
}

LookupQuery lookup_query_from_book(const Metadata& metadata) {
    LookupQuery query;
    // A title of nothing but white space leaves the query without one, and the payload then
    // carries null.
    if (auto title = trim_white_space(metadata.title); !title.empty()) query.title = std::string(title);
    query.authors = metadata.authors;
    for (const std::string& text : metadata.identifiers) {
        auto pair = searchable_identifier(text);
        // try_emplace keeps the first value of a type, so the order of the book's identifiers
        // decides which ISBN is searched when there are several.
        if (pair) query.identifiers.try_emplace(std::move(pair->first), std::move(pair->second));
    }
    return query;
}

nlohmann::json identify_payload_to_json(const LookupQuery& query) {
    nlohmann::json payload = nlohmann::json::object();
    payload["authors"] = query.authors;
    // Set before the loop so that a query without identifiers still has the key, with an empty
    // object.
    payload["identifiers"] = nlohmann::json::object();
    for (const auto& [type, value] : query.identifiers) payload["identifiers"][type] = value;
    payload["timeout"] = kLookupTimeoutSeconds;
    // Both branches are wrapped as JSON because the conditional needs one common type for a text
    // and null.
    payload["title"] = query.title ? nlohmann::json(*query.title) : nlohmann::json(nullptr);
    return payload;
}

void write_lookup_query(JsonWriter& out, const LookupQuery& query) {
    out.begin_object().key("title").optional_string(query.title).key("authors").string_array(query.authors);
    out.key("identifiers").begin_object();
    for (const auto& [type, value] : query.identifiers) out.key(type).string(value);
    out.end_object().end_object();
}

std::expected<LookupQuery, std::string> read_lookup_query(const JsonValue& value) {
    LookupQuery query;
    auto read = read_record(value, "struct LookupQuery",
                            {
                                {"title", false, [&](const JsonValue& v) { return store(read_optional_text(v), query.title); }},
                                {"authors", true, [&](const JsonValue& v) { return store(read_text_list(v), query.authors); }},
                                {"identifiers", true,
                                 [&](const JsonValue& v) { return store(read_text_map(v), query.identifiers); }},
                            });
    // The lambdas fill query by reference, so it may be partly filled when reading fails;
    // returning the error discards it.
    if (!read) return std::unexpected(read.error());
    return query;
}

}  // namespace lekta::app
