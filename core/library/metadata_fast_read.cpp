#include "core/library/metadata_fast_read.hpp"

#include <simdjson.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

namespace lekta {

namespace {

// Well below the strict reader's nesting limit, so that nothing it refuses is accepted here.
constexpr std::size_t kMaxDepth = 256;

// One parser and one padded copy of the text per thread, reused from text to text.
struct ThreadReader {
    simdjson::dom::parser parser;
    std::string padded;
    bool ready = false;
};

ThreadReader& thread_reader() {
    thread_local ThreadReader reader;
    if (!reader.ready) {
        reader.ready = !reader.parser.allocate(4096, kMaxDepth);
    }
    return reader;
}

// A \u escape of a surrogate: the strict reader's rules for pairing them are its own.
bool has_escaped_surrogate(std::string_view text) {
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
        if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
    }
    return false;
}

bool is_list(MetadataField f) {
    return f == MetadataField::authors || f == MetadataField::identifiers || f == MetadataField::tags;
}

std::vector<std::string>& list_of(Metadata& m, MetadataField f) {
    if (f == MetadataField::authors) return m.authors;
    if (f == MetadataField::identifiers) return m.identifiers;
    return m.tags;
}

std::optional<std::string>& optional_text_of(Metadata& m, MetadataField f) {
    switch (f) {
        case MetadataField::language: return m.language;
        case MetadataField::publisher: return m.publisher;
        case MetadataField::description: return m.description;
        case MetadataField::series: return m.series;
        default: return m.published;
    }
}

// A list of texts, as strings or as views into the parsed document.
template <typename Text>
bool read_list(simdjson::dom::element value, std::vector<Text>& out) {
    simdjson::dom::array array;
    if (value.get_array().get(array)) return false;
    out.clear();
    out.reserve(array.size());
    for (simdjson::dom::element element : array) {
        std::string_view text;
        if (element.get_string().get(text)) return false;
        out.emplace_back(text);
    }
    return true;
}

// A text or null, as a string or as a view into the parsed document.
template <typename Text>
bool read_optional_text(simdjson::dom::element value, std::optional<Text>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    std::string_view text;
    if (value.get_string().get(text)) return false;
    out = Text(text);
    return true;
}

// A number as the strict reader gives it; none for a form whose value might differ there.
std::optional<double> read_number(simdjson::dom::element value) {
    switch (value.type()) {
        case simdjson::dom::element_type::INT64: return static_cast<double>(value.get_int64().value_unsafe());
        case simdjson::dom::element_type::UINT64: return static_cast<double>(value.get_uint64().value_unsafe());
        case simdjson::dom::element_type::DOUBLE: {
            const double number = value.get_double().value_unsafe();
            // A negative zero is left to the strict reader, which tells "-0" from "-0.0".
            if (number == 0 && std::signbit(number)) return std::nullopt;
            return number;
        }
        default: return std::nullopt;
    }
}

bool read_field(MetadataField field, simdjson::dom::element value, Metadata& m) {
    if (is_list(field)) return read_list(value, list_of(m, field));
    if (field == MetadataField::series_index) {
        if (value.is_null()) {
            m.series_index.reset();
            return true;
        }
        const auto number = read_number(value);
        if (!number) return false;
        m.series_index = *number;
        return true;
    }
    std::string_view text;
    if (field == MetadataField::title) {
        if (value.get_string().get(text)) return false;
        m.title = text;
        return true;
    }
    return read_optional_text(value, optional_text_of(m, field));
}

// Whether a field's value has the type the strict reader takes, without reading it.
bool check_field(MetadataField field, simdjson::dom::element value) {
    if (is_list(field)) {
        simdjson::dom::array array;
        if (value.get_array().get(array)) return false;
        for (simdjson::dom::element element : array) {
            if (!element.is_string()) return false;
        }
        return true;
    }
    if (field == MetadataField::series_index) return value.is_null() || read_number(value).has_value();
    if (field == MetadataField::title) return value.is_string();
    return value.is_null() || value.is_string();
}

// Walks the members of a stored metadata object, handing each known field to `take` once; false
// where the text is not the plain object form with every required field, or `take` refuses.
template <typename Take>
bool walk_metadata(std::string_view text, Take&& take) {
    // The strict reader refuses a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF") || has_escaped_surrogate(text)) return false;
    ThreadReader& reader = thread_reader();
    if (!reader.ready) return false;
    // The parser reads a little past the text's end, so it reads a padded copy.
    reader.padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(reader.padded.data(), text.data(), text.size());
    simdjson::dom::element root;
    if (reader.parser.parse(reader.padded.data(), text.size(), false).get(root)) return false;
    simdjson::dom::object object;
    if (root.get_object().get(object)) return false;

    std::array<bool, 10> seen{};
    for (simdjson::dom::key_value_pair member : object) {
        const auto field = match_metadata_field(member.key);
        if (!field) continue;
        auto& was_seen = seen[static_cast<std::size_t>(*field)];
        if (was_seen) return false;
        was_seen = true;
        if (!take(*field, member.value)) return false;
    }
    for (MetadataField required : {MetadataField::title, MetadataField::authors, MetadataField::identifiers,
                                   MetadataField::tags}) {
        if (!seen[static_cast<std::size_t>(required)]) return false;
    }
    return true;
}

}  // namespace

std::optional<Metadata> read_metadata_fast(std::string_view text) {
    Metadata metadata;
    const bool read = walk_metadata(
        text, [&](MetadataField field, simdjson::dom::element value) { return read_field(field, value, metadata); });
    if (!read) return std::nullopt;
    return metadata;
}

bool read_facet_texts_fast(std::string_view text, FacetTexts& out) {
    out.authors.clear();
    out.series.reset();
    out.tags.clear();
    return walk_metadata(text, [&](MetadataField field, simdjson::dom::element value) {
        switch (field) {
            case MetadataField::authors: return read_list(value, out.authors);
            case MetadataField::tags: return read_list(value, out.tags);
            case MetadataField::series: return read_optional_text(value, out.series);
            default: return check_field(field, value);
        }
    });
}

}  // namespace lekta
