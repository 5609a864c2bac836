#include "plugin/replies.hpp"

#include <functional>
#include <limits>
#include <optional>
#include <span>

#include "core/base/unicode.hpp"

namespace lekta::plugin {

namespace {

// A fault in a value, with the offset just past that value in the text it came from.
struct Fault {
    std::string message;
    std::size_t at = 0;
};

template <typename T>
using Read = std::expected<T, Fault>;

// How a value that does not fit is named: null, boolean `true`, integer `5`, ...
std::string unexpected_text(const JsonValue& value) {
    switch (value.type) {
        case JsonValue::Type::Null: return "null";
        case JsonValue::Type::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
        case JsonValue::Type::Integer: return "integer `" + std::to_string(value.integer) + "`";
        case JsonValue::Type::Unsigned: return "integer `" + std::to_string(value.unsigned_) + "`";
        case JsonValue::Type::Float: return "floating point `" + json_float_text(value.floating) + "`";
        case JsonValue::Type::String: {
            std::string quoted;
            append_json_string(quoted, value.string);
            return "string " + quoted;
        }
        case JsonValue::Type::Array: return "sequence";
        case JsonValue::Type::Object: return "map";
    }
    return "value";
}

Fault invalid_type(const JsonValue& value, std::string_view expected) {
    return {"invalid type: " + unexpected_text(value) + ", expected " + std::string(expected), value.end};
}

Read<std::string> string_value(const JsonValue& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.string;
}

Read<std::optional<std::string>> optional_string_value(const JsonValue& value) {
    if (value.is_null()) return std::optional<std::string>{};
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return std::optional<std::string>(value.string);
}

Read<std::vector<std::string>> string_list_value(const JsonValue& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<std::string> texts;
    for (const auto& element : value.elements) {
        auto text = string_value(element);
        if (!text) return std::unexpected(std::move(text.error()));
        texts.push_back(std::move(*text));
    }
    return texts;
}

Read<bool> boolean_value(const JsonValue& value) {
    if (value.type != JsonValue::Type::Boolean) return std::unexpected(invalid_type(value, "a boolean"));
    return value.boolean;
}

Read<std::uint32_t> u32_value(const JsonValue& value) {
    if (!value.is_whole_number()) return std::unexpected(invalid_type(value, "u32"));
    const auto whole = value.as_uint64();
    if (!whole || *whole > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(Fault{"invalid value: " + unexpected_text(value) + ", expected u32", value.end});
    }
    return static_cast<std::uint32_t>(*whole);
}

Read<std::optional<double>> optional_number_value(const JsonValue& value) {
    if (value.is_null()) return std::optional<double>{};
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.as_double();
}

// An object whose member values may be anything; a name given twice keeps its last value.
Read<std::map<std::string, JsonValue>> any_map_value(const JsonValue& value) {
    if (!value.is_object()) return std::unexpected(invalid_type(value, "a map"));
    std::map<std::string, JsonValue> members;
    for (const auto& member : value.members) members.insert_or_assign(member.name, member.value);
    return members;
}

// One field of a record: its name, whether it must be there, and how its value is taken.
struct Field {
    std::string_view name;
    bool required;
    std::function<std::optional<Fault>(const JsonValue&)> read;
};

// Stores the value read by the reader into the target, or gives the reader's fault.
template <typename T, typename Reader>
std::function<std::optional<Fault>(const JsonValue&)> into(T& target, Reader reader) {
    return [&target, reader](const JsonValue& value) -> std::optional<Fault> {
        auto read = reader(value);
        if (!read) return std::move(read.error());
        target = std::move(*read);
        return std::nullopt;
    };
}

// Reads a record from an object by member name or from an array by position. The array
// must hold at least min_elements values and at most one per field.
std::optional<Fault> read_record(const JsonValue& value, std::string_view record, std::span<const Field> fields,
                                 std::size_t min_elements) {
    const std::string struct_name = "struct " + std::string(record);
    if (value.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (const auto& member : value.members) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].name != member.name) continue;
                if (seen[i]) return Fault{"duplicate field `" + member.name + "`", member.value.end};
                seen[i] = true;
                if (auto fault = fields[i].read(member.value)) return fault;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !seen[i]) {
                return Fault{"missing field `" + std::string(fields[i].name) + "`", value.end};
            }
        }
        return std::nullopt;
    }
    if (value.is_array()) {
        const std::size_t count = value.elements.size();
        for (std::size_t i = 0; i < std::min(count, fields.size()); ++i) {
            if (auto fault = fields[i].read(value.elements[i])) return fault;
        }
        if (count < min_elements || count > fields.size()) {
            const std::size_t n = fields.size();
            return Fault{"invalid length " + std::to_string(count) + ", expected " + struct_name + " with " +
                             std::to_string(n) + (n == 1 ? " element" : " elements"),
                         value.end};
        }
        return std::nullopt;
    }
    return invalid_type(value, struct_name);
}

Read<CoverImage> cover_image_value(const JsonValue& value) {
    CoverImage image;
    const Field fields[] = {
        {"source", true, into(image.source, string_value)},
        {"format", true, into(image.format, string_value)},
        {"width", true, into(image.width, u32_value)},
        {"height", true, into(image.height, u32_value)},
        {"data_base64", true, into(image.data_base64, string_value)},
    };
    if (auto fault = read_record(value, "CoverImage", fields, 5)) return std::unexpected(std::move(*fault));
    return image;
}

Read<std::optional<CoverImage>> optional_cover_image_value(const JsonValue& value) {
    if (value.is_null()) return std::optional<CoverImage>{};
    auto image = cover_image_value(value);
    if (!image) return std::unexpected(std::move(image.error()));
    return std::optional<CoverImage>(std::move(*image));
}

Read<RawCandidate> raw_candidate_value(const JsonValue& value) {
    RawCandidate candidate;
    const Field fields[] = {
        {"source", true, into(candidate.source, string_value)},
        {"title", false, into(candidate.title, optional_string_value)},
        {"authors", false, into(candidate.authors, string_list_value)},
        {"publisher", false, into(candidate.publisher, optional_string_value)},
        {"published", false, into(candidate.published, optional_string_value)},
        {"series", false, into(candidate.series, optional_string_value)},
        {"series_index", false, into(candidate.series_index, optional_number_value)},
        {"identifiers", false, into(candidate.identifiers, any_map_value)},
        {"languages", false, into(candidate.languages, string_list_value)},
        {"tags", false, into(candidate.tags, string_list_value)},
        {"comments_html", false, into(candidate.comments_html, optional_string_value)},
    };
    if (auto fault = read_record(value, "RawCandidate", fields, 11)) return std::unexpected(std::move(*fault));
    return candidate;
}

Read<std::vector<RawCandidate>> candidate_list_value(const JsonValue& value) {
    if (!value.is_array()) return std::unexpected(invalid_type(value, "a sequence"));
    std::vector<RawCandidate> candidates;
    for (const auto& element : value.elements) {
        auto candidate = raw_candidate_value(element);
        if (!candidate) return std::unexpected(std::move(candidate.error()));
        candidates.push_back(std::move(*candidate));
    }
    return candidates;
}

Read<PluginOutput> plugin_output_value(const JsonValue& value) {
    PluginOutput output;
    const Field fields[] = {
        {"ok", true, into(output.ok, boolean_value)},
        {"data", false, into(output.data, [](const JsonValue& data) -> Read<JsonValue> { return data; })},
        {"message", false, into(output.message, optional_string_value)},
    };
    if (auto fault = read_record(value, "PluginOutput", fields, 1)) return std::unexpected(std::move(*fault));
    return output;
}

// " at line L column C" for the place just before the offset: the column is that of the last
// byte read, 0 at the very start of a line.
std::string output_place(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

// Reads "L, column C" at the start of the text: the line, the column and what follows.
struct ReaderPlace {
    std::string line, column;
    std::string_view rest;
};

std::optional<ReaderPlace> reader_place(std::string_view text) {
    auto digits = [&text] {
        const std::size_t count = std::min(text.find_first_not_of("0123456789"), text.size());
        std::string number(text.substr(0, count));
        text.remove_prefix(count);
        return number;
    };
    ReaderPlace place;
    place.line = digits();
    if (place.line.empty() || !text.starts_with(", column ")) return std::nullopt;
    text.remove_prefix(9);
    place.column = digits();
    if (place.column.empty()) return std::nullopt;
    place.rest = text;
    return place;
}

// The JSON reader's syntax message with its place written as the plugin messages write it:
// "parse error at line L, column C: what" and "what at line L, column C" both become
// "what at line L column C".
std::string syntax_message(std::string_view message) {
    // The reader quotes what it last read, which may hold invalid UTF-8.
    const std::string text = lossy_utf8(message);
    constexpr std::string_view kParseError = "parse error at line ";
    if (text.starts_with(kParseError)) {
        if (auto place = reader_place(std::string_view(text).substr(kParseError.size()));
            place && place->rest.starts_with(": ")) {
            return std::string(place->rest.substr(2)) + " at line " + place->line + " column " + place->column;
        }
    }
    constexpr std::string_view kAtLine = " at line ";
    if (const auto at = text.rfind(kAtLine); at != std::string::npos) {
        if (auto place = reader_place(std::string_view(text).substr(at + kAtLine.size())); place && place->rest.empty()) {
            return text.substr(0, at) + " at line " + place->line + " column " + place->column;
        }
    }
    return text;
}

bool only_json_white_space(std::string_view text) {
    return text.find_first_not_of(" \t\n\r") == std::string_view::npos;
}

template <typename Reply>
PluginResult<Reply> reply_or_failure(std::string_view hook, const PluginOutput& output,
                                     const std::function<Read<Reply>(const JsonValue&)>& read) {
    if (!output.ok) {
        if (output.message) return std::unexpected(PluginError::runtime(*output.message));
        return std::unexpected(PluginError::runtime(std::string(hook) + " failed without a message"));
    }
    auto reply = read(output.data);
    if (!reply) return std::unexpected(PluginError::json(std::move(reply.error().message)));
    return std::move(*reply);
}

}  // namespace

std::expected<PluginOutput, std::string> deserialize_plugin_output(std::string_view bytes) {
    if (only_json_white_space(bytes)) {
        return std::unexpected("EOF while parsing a value" + output_place(bytes, bytes.size()));
    }
    // Repeated members are judged by the record rules, so the reader lets them through.
    auto value = read_json(bytes, JsonReadOptions{.refuse_duplicate_keys = false});
    if (!value) return std::unexpected(syntax_message(value.error().message));
    auto output = plugin_output_value(*value);
    if (!output) return std::unexpected(output.error().message + output_place(bytes, output.error().at));
    return std::move(*output);
}

template <>
PluginResult<CoverReply> read_hook_reply<CoverReply>(std::string_view hook, const PluginOutput& output) {
    return reply_or_failure<CoverReply>(hook, output, [](const JsonValue& data) -> Read<CoverReply> {
        CoverReply reply;
        const Field fields[] = {{"cover", false, into(reply.cover, optional_cover_image_value)}};
        if (auto fault = read_record(data, "Reply", fields, 1)) return std::unexpected(std::move(*fault));
        return reply;
    });
}

template <>
PluginResult<CandidatesReply> read_hook_reply<CandidatesReply>(std::string_view hook, const PluginOutput& output) {
    return reply_or_failure<CandidatesReply>(hook, output, [](const JsonValue& data) -> Read<CandidatesReply> {
        CandidatesReply reply;
        const Field fields[] = {{"candidates", true, into(reply.candidates, candidate_list_value)}};
        if (auto fault = read_record(data, "Reply", fields, 1)) return std::unexpected(std::move(*fault));
        return reply;
    });
}

std::expected<CoverImage, std::string> read_cover_image(const JsonValue& value) {
    auto image = cover_image_value(value);
    if (!image) return std::unexpected(std::move(image.error().message));
    return std::move(*image);
}

void write_cover_image(JsonWriter& writer, const CoverImage& image) {
    writer.begin_object()
        .key("source").string(image.source)
        .key("format").string(image.format)
        .key("width").unsigned_integer(image.width)
        .key("height").unsigned_integer(image.height)
        .key("data_base64").string(image.data_base64)
        .end_object();
}

}  // namespace lekta::plugin
