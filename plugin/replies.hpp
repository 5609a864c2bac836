#pragma once

// What a plugin answers and how it is read: the one PluginOutput a plugin prints, and the
// reply records of the two hooks that the output's data holds.
//
// Records are read strictly: by member name from an object (unknown members skipped, a field
// given twice refused, a required field missing refused), or by position from an array; field
// types are exact, and the first fault ends the reading of the whole reply.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_reader.hpp"
#include "core/base/json_writer.hpp"
#include "plugin/plugin_error.hpp"

namespace lekta::plugin {

struct PluginOutput {
    bool ok = false;
    JsonValue data;                      // null when absent
    std::optional<std::string> message;  // null counts as none
};

struct CoverImage {
    std::string source;
    std::string format;  // jpeg, jpg, png, ...
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string data_base64;  // standard alphabet; decoded only when stored

    bool operator==(const CoverImage&) const = default;
};

struct RawCandidate {
    std::string source;
    std::optional<std::string> title;
    std::vector<std::string> authors;
    std::optional<std::string> publisher;
    std::optional<std::string> published;
    std::optional<std::string> series;
    std::optional<double> series_index;
    // By type in byte order; a value may be any JSON value.
    std::map<std::string, JsonValue> identifiers;
    std::vector<std::string> languages;
    std::vector<std::string> tags;
    std::optional<std::string> comments_html;
};

// The reply of "cover.download": none when the plugin found no cover.
struct CoverReply {
    std::optional<CoverImage> cover;
};

// The reply of "metadata.identify": best match first; empty when nothing matched.
struct CandidatesReply {
    std::vector<RawCandidate> candidates;
};

// Reads a plugin's whole standard output as one PluginOutput. The error is the JSON reader's
// message, ending with its place in the text as " at line L column C".
std::expected<PluginOutput, std::string> deserialize_plugin_output(std::string_view bytes);

// The hook's reply from the output: Runtime with the plugin's message (or "{hook} failed
// without a message") when ok is false; Json with the reader's message when data is not the
// reply record.
template <typename Reply>
PluginResult<Reply> read_hook_reply(std::string_view hook, const PluginOutput& output);
template <>
PluginResult<CoverReply> read_hook_reply<CoverReply>(std::string_view hook, const PluginOutput& output);
template <>
PluginResult<CandidatesReply> read_hook_reply<CandidatesReply>(std::string_view hook, const PluginOutput& output);

// A CoverImage from a JSON value by the same rules (as the page hands one back); the error is
// the reader's message.
std::expected<CoverImage, std::string> read_cover_image(const JsonValue& value);

// Writes the image as an object with source, format, width, height, data_base64 in order.
void write_cover_image(JsonWriter& writer, const CoverImage& image);

}  // namespace lekta::plugin
