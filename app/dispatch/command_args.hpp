#pragma once

#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_reader.hpp"
#include "core/base/json_record.hpp"

namespace lekta::app {

// The arguments of one page command: one JSON object read by key (other members are
// ignored). A missing or ill-typed member gives the text the page receives:
//   invalid args `{key}` for command `{command}`: {reason}
class CommandArgs {
public:
    // Reads the JSON text the page sent: one JSON object (a repeated member is allowed; the
    // last counts). Anything else is refused as a whole with the text the page receives:
    //   invalid args for command `{command}`: {the JSON reader's message}
    //   invalid args for command `{command}`: invalid type: {what it is}, expected a map
    static std::expected<CommandArgs, std::string> decode(std::string command, std::string_view json_text);
    CommandArgs(std::string command, JsonValue arguments);

    const std::string& command() const { return command_; }

    std::expected<std::int64_t, std::string> integer(std::string_view key) const;
    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<bool, std::string> boolean(std::string_view key) const;
    // A text naming a file or folder: absolute and free of NUL characters.
    std::expected<std::filesystem::path, std::string> file_path(std::string_view key) const;
    std::expected<std::vector<std::int64_t>, std::string> integers(std::string_view key) const;
    std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
    // Any JSON value, for arguments that their command reads further itself.
    std::expected<const JsonValue*, std::string> value(std::string_view key) const;

    // Optional forms: a missing member or null is none.
    std::expected<std::optional<std::int64_t>, std::string> optional_integer(std::string_view key) const;
    std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;

    // The invalid-arguments text for a key, with the given reason.
    std::string invalid(std::string_view key, std::string_view reason) const;

private:
    std::expected<const JsonValue*, std::string> member(std::string_view key) const;
    const JsonValue* optional_member(std::string_view key) const;

    std::string command_;
    JsonValue arguments_;
};

}  // namespace lekta::app
