/*
 * Decodes a command's JSON arguments once, then hands out single members as typed values. Each
 * typed getter looks its key up, passes the member to a reader and lets read_member put the
 * reader's reason into the text for the page. Required getters go through member(), which turns a
 * missing key into an error; optional ones call optional_member() and treat missing and null
 * alike. Looking up changes nothing, so getters may be called in any order and repeatedly.
 */
#include "app/dispatch/command_args.hpp"

#include <type_traits>

namespace lekta::app {

std::expected<CommandArgs, std::string> CommandArgs::decode(std::string command, std::string_view json_text) {
    // Repeated keys are let through here because optional_member settles them by taking the last.
    auto parsed = read_json(json_text, JsonReadOptions{.refuse_duplicate_keys = false});
    const auto refused = [&](std::string_view reason) {
        return std::unexpected("invalid args for command `" + command + "`: " + std::string(reason));
    };
    if (!parsed) return refused(parsed.error().message);
    if (!parsed->is_object()) return refused("invalid type: " + unexpected_value_text(*parsed) + ", expected a map");
    return CommandArgs(std::move(command), std::move(*parsed));
}

CommandArgs::CommandArgs(std::string command, JsonValue arguments)
    : command_(std::move(command)), arguments_(std::move(arguments)) {}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason);
}

// Null pointer means the key is missing; a member whose value is JSON null gives a real pointer.
// The pointer leads into arguments_, so it must not outlive this object.
const JsonValue* CommandArgs::optional_member(std::string_view key) const {
    // The public constructor takes any JSON value, so only decode guarantees an object here.
    if (!arguments_.is_object()) return nullptr;
    // The last member of a name counts, as when the object is read into a map.
    const JsonValue* found = nullptr;
    // No early exit: for {"id":1,"id":2} the scan goes on past the first match and returns 2.
    for (const auto& member : arguments_.members)
        if (member.name == key) found = &member.value;
    return found;
}

std::expected<const JsonValue*, std::string> CommandArgs::member(std::string_view key) const {
    if (const JsonValue* found = optional_member(key)) return found;
    // For command `scan` without `id` the text reads: invalid args `id` for command `scan`:
    // command scan missing required key id.
    return std::unexpected(
        invalid(key, "command " + command_ + " missing required key " + std::string(key)));
}

namespace {

// Reads a member with `read`, turning its reason into the invalid-arguments text.
template <typename Read>
auto read_member(const CommandArgs& args, std::expected<const JsonValue*, std::string> found,
                 std::string_view key, Read read) -> std::invoke_result_t<Read, const JsonValue&> {
    // This text already names the key and command, so it is passed on without a second wrapping by
    // invalid().
    if (!found) return std::unexpected(found.error());
    auto value = read(**found);
    // The readers know only the value, so the key and command are added to their reason here.
    if (!value) return std::unexpected(args.invalid(key, value.error()));
    return value;
}

}  // namespace

std::expected<std::int64_t, std::string> CommandArgs::integer(std::string_view key) const {
    return read_member(*this, member(key), key, read_i64);
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
    return read_member(*this, member(key), key, read_text);
}

std::expected<std::filesystem::path, std::string> CommandArgs::file_path(std::string_view key) const {
    return read_member(*this, member(key), key, [](const JsonValue& v) -> std::expected<std::filesystem::path, std::string> {
        auto text = read_text(v);
        if (!text) return std::unexpected(text.error());
        // The system would end the path at the NUL and act on another file than the one named.
        if (text->find('\0') != std::string::npos) return std::unexpected("a path may not hold a NUL character");
        // Relative to what the process happens to run in: never what the user chose.
        if (!text->starts_with('/')) return std::unexpected("a path must be absolute, not \"" + *text + "\"");
        return std::filesystem::path(std::move(*text));
    });
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
    return read_member(*this, member(key), key, read_bool);
}

std::expected<std::vector<std::int64_t>, std::string> CommandArgs::integers(std::string_view key) const {
    return read_member(*this, member(key), key, read_integer_list);
}

std::expected<std::vector<std::string>, std::string> CommandArgs::texts(std::string_view key) const {
    return read_member(*this, member(key), key, read_text_list);
}

// A JSON null counts as present and is returned as a value; only a missing key is an error. The
// result points into this object.
std::expected<const JsonValue*, std::string> CommandArgs::value(std::string_view key) const {
    return member(key);
}

std::expected<std::optional<std::int64_t>, std::string> CommandArgs::optional_integer(std::string_view key) const {
    const JsonValue* found = optional_member(key);
    // None is a success holding an empty optional. A member that is present but of the wrong type
    // is still an error, so callers must check both layers.
    if (!found || found->is_null()) return std::optional<std::int64_t>{};
    // The found pointer becomes a successful lookup, so read_member can fail here only through the
    // reader.
    auto n = read_member(*this, found, key, read_i64);
    if (!n) return std::unexpected(n.error());
    return std::optional(*n);
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
    const JsonValue* found = optional_member(key);
    if (!found || found->is_null()) return std::optional<std::string>{};
    auto t = read_member(*this, found, key, read_text);
    if (!t) return std::unexpected(t.error());
    return std::optional(std::move(*t));
}

}  // namespace lekta::app
