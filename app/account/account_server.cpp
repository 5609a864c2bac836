/*
 * Holds the connected server in one process-wide slot and converts server descriptions from and to
 * JSON. Reading starts from the default server's values and overwrites those the text gives, so a
 * partial description still yields a complete Server. There are two writers, a compact one and an
 * indented one for the settings file. Loading a library's file fills the slot, and the base
 * address comes from the slot or, failing that, from the client configuration.
 */
#include "app/account/account_server.hpp"

#include <array>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "app/account/account_client_config.hpp"
#include "core/base/json_writer.hpp"
#include "core/base/replacing_file.hpp"

namespace lekta::app {

namespace {

// Ties a JSON key to its field. The field's numeric value is also used as an index into an array
// as long as the table below, so with eleven entries the values must run from 0 to 10 without
// gaps.
struct FieldKey {
    std::string_view key;
    ServerField field;
};

// In field order, which is also the order of every JSON form written.
constexpr std::array<FieldKey, 11> kFieldKeys{{
    {"url", ServerField::Url},
    {"name", ServerField::Name},
    {"billing", ServerField::Billing},
    {"login", ServerField::Login},
    {"registration", ServerField::Registration},
    {"password_min", ServerField::PasswordMin},
    {"kindle", ServerField::Kindle},
    {"storage_gb", ServerField::StorageGb},
    {"max_file_mb", ServerField::MaxFileMb},
    {"circles", ServerField::Circles},
    {"family_size", ServerField::FamilySize},
}};

using ReadResult = std::expected<void, JsonReadError>;

// Reads 64 bits first and checks the range before narrowing: 4294967295 is accepted, while
// 4294967296 gives an error instead of wrapping round to 0. On failure the target keeps its value,
// as in the two readers below.
ReadResult read_count(const JsonTypedReader& reader, const JsonValue& value, std::uint32_t& into) {
    auto whole = reader.uint64(value);
    if (!whole) return std::unexpected(std::move(whole.error()));
    if (*whole > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(reader.error(value, "integer out of range"));
    }
    into = static_cast<std::uint32_t>(*whole);
    return {};
}

ReadResult read_flag(const JsonTypedReader& reader, const JsonValue& value, bool& into) {
    auto flag = reader.boolean(value);
    if (!flag) return std::unexpected(std::move(flag.error()));
    into = *flag;
    return {};
}

ReadResult read_text(const JsonTypedReader& reader, const JsonValue& value, std::string& into) {
    auto text = reader.text(value);
    if (!text) return std::unexpected(std::move(text.error()));
    into = std::move(*text);
    return {};
}

// Converts one value and overwrites just that member of the server, leaving the others at what
// they held. Only url goes through an optional reader, since only url can be none. The switch has
// no default, so compilers can warn when a new field lacks its case.
ReadResult read_field(const JsonTypedReader& reader, ServerField field, const JsonValue& value, Server& server) {
    switch (field) {
        case ServerField::Url: {
            auto url = reader.optional_text(value);
            if (!url) return std::unexpected(std::move(url.error()));
            server.url = std::move(*url);
            return {};
        }
        case ServerField::Name: return read_text(reader, value, server.name);
        case ServerField::Billing: return read_flag(reader, value, server.billing);
        case ServerField::Login: {
            auto login = reader.texts(value);
            if (!login) return std::unexpected(std::move(login.error()));
            server.login = std::move(*login);
            return {};
        }
        case ServerField::Registration: return read_text(reader, value, server.registration);
        case ServerField::PasswordMin: return read_count(reader, value, server.password_min);
        case ServerField::Kindle: return read_flag(reader, value, server.kindle);
        case ServerField::StorageGb: return read_count(reader, value, server.storage_gb);
        case ServerField::MaxFileMb: return read_count(reader, value, server.max_file_mb);
        case ServerField::Circles: return read_flag(reader, value, server.circles);
        case ServerField::FamilySize: return read_count(reader, value, server.family_size);
    }
    // Reached only with a value that no case names; the server is then left unchanged.
    return {};
}

// The slot of the connected server. Its lock is held only to copy or swap the value; nothing
// that can fail runs under it.
struct ConnectedServerSlot {
    std::shared_mutex mutex;
    std::optional<Server> server;
};

// Built on the first call, which C++ makes thread-safe for a local static, and empty until a
// server is set.
ConnectedServerSlot& connected_server_slot() {
    static ConnectedServerSlot slot;
    return slot;
}

}  // namespace

// Also the starting point of every description read: {"name":"Home"} gives a server called Home
// with billing on, 3 for storage_gb and no url. Changing a value here therefore changes what
// incomplete descriptions mean.
Server default_server() {
    Server server;
    server.url = std::nullopt;
    server.name = "Lekta";
    server.billing = true;
    server.login = {"email_code"};
    server.registration = "open";
    server.password_min = 0;
    server.kindle = true;
    server.storage_gb = 3;
    server.max_file_mb = 95;
    server.circles = false;
    server.family_size = 0;
    return server;
}

// Compares exactly, including case. No match is not an error: read_server_value simply passes over
// such a key.
std::optional<ServerField> match_server_field(std::string_view key) {
    for (const auto& entry : kFieldKeys) {
        if (entry.key == key) return entry.field;
    }
    return std::nullopt;
}

std::expected<Server, JsonReadError> read_server_value(const JsonValue& value, std::string_view text) {
    const JsonTypedReader reader(text);
    if (!value.is_object()) return std::unexpected(reader.wrong_type(value, "an object"));

    // The last occurrence of each known key; earlier ones are not looked at.
    std::array<const JsonValue*, kFieldKeys.size()> given{};
    // Only pointers are collected here and the values are converted afterwards. If repeated keys
    // were let through, "kindle" given first as a text and then as true reads as true, and the
    // wrong first value causes no error.
    for (const auto& member : value.members) {
        if (auto field = match_server_field(member.name)) given[static_cast<std::size_t>(*field)] = &member.value;
    }

    Server server = default_server();
    // Goes by field order, not by the order in the text, so with several bad values the error
    // names the one whose field comes first.
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (!given[i]) continue;
        if (auto read = read_field(reader, static_cast<ServerField>(i), *given[i], server); !read) {
            return std::unexpected(std::move(read.error()));
        }
    }
    return server;
}

std::expected<Server, JsonReadError> read_server(std::string_view text, RepeatedServerKeys repeated) {
    JsonReadOptions options;
    // Repeats are refused while parsing, before any field is looked at. Otherwise they reach
    // read_server_value, where the last one wins.
    options.refuse_duplicate_keys = repeated == RepeatedServerKeys::Refuse;
    auto value = read_json(text, options);
    if (!value) return std::unexpected(std::move(value.error()));
    return read_server_value(*value, text);
}

// The keys are spelled out here and not taken from kFieldKeys, so a new field has to be added in
// both places, in the same position. A server without a url still gets the key, with null.
std::string serialize_server(const Server& server) {
    JsonWriter writer;
    writer.begin_object()
        .key("url").optional_string(server.url)
        .key("name").string(server.name)
        .key("billing").boolean(server.billing)
        .key("login").string_array(server.login)
        .key("registration").string(server.registration)
        .key("password_min").unsigned_integer(server.password_min)
        .key("kindle").boolean(server.kindle)
        .key("storage_gb").unsigned_integer(server.storage_gb)
        .key("max_file_mb").unsigned_integer(server.max_file_mb)
        .key("circles").boolean(server.circles)
        .key("family_size").unsigned_integer(server.family_size)
        .end_object();
    return writer.take();
}

// Writes the same members in the same order as serialize_server, so a new field belongs here too.
// The text ends with the closing brace, without a line break after it.
std::string server_file_text(const Server& server) {
    // The shared writer is compact only; this one layout is laid out here, with its escapes.
    std::string out = "{\n";
    auto member = [&out](std::string_view key) {
        out += "  ";
        append_json_string(out, key);
        out += ": ";
    };
    // Ends every member but the last. The final one adds its own line break and brace, because
    // JSON allows no comma there; a field appended after family_size has to move that ending.
    auto end_member = [&out] { out += ",\n"; };
    auto flag = [](bool value) { return value ? "true" : "false"; };

    member("url");
    if (server.url) append_json_string(out, *server.url);
    else out += "null";
    end_member();
    member("name");
    append_json_string(out, server.name);
    end_member();
    member("billing");
    out += flag(server.billing);
    end_member();
    member("login");
    // An empty list stays on one line; the other branch would put a line break between the
    // brackets.
    if (server.login.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < server.login.size(); ++i) {
            out += "    ";
            append_json_string(out, server.login[i]);
            // With two logins, i = 0 gives 1 < 2 and a comma, and i = 1 gives 2 < 2, which is
            // false, so the last entry gets only the line break.
            out += i + 1 < server.login.size() ? ",\n" : "\n";
        }
        out += "  ]";
    }
    end_member();
    member("registration");
    append_json_string(out, server.registration);
    end_member();
    member("password_min");
    out += std::to_string(server.password_min);
    end_member();
    member("kindle");
    out += flag(server.kindle);
    end_member();
    member("storage_gb");
    out += std::to_string(server.storage_gb);
    end_member();
    member("max_file_mb");
    out += std::to_string(server.max_file_mb);
    end_member();
    member("circles");
    out += flag(server.circles);
    end_member();
    member("family_size");
    out += std::to_string(server.family_size);
    out += "\n}";
    return out;
}

// Returns a copy, which stays valid when the slot is replaced. Two calls may see two different
// servers, so code that needs several members to match should take one copy and use that.
std::optional<Server> connected_server() {
    auto& slot = connected_server_slot();
    std::shared_lock lock(slot.mutex);
    return slot.server;
}

// A connected server without a url falls back to the configured address as well, just like no
// connected server at all.
std::string server_base_url() {
    if (auto server = connected_server(); server && server->url) return *server->url;
    return account_client_config().default_server_url;
}

void set_connected_server(std::optional<Server> server) {
    auto& slot = connected_server_slot();
    std::optional<Server> old;
    {
        // The block ends the lock before the function does. Inside it the values are only moved,
        // so readers wait no longer than that.
        std::unique_lock lock(slot.mutex);
        old = std::exchange(slot.server, std::move(server));
    }
    // `old` is freed here, outside the lock.
}

// Reports nothing: a file that is missing, unreadable, malformed or holding a repeated key leaves
// the slot as it was.
void load_connected_server(const std::filesystem::path& library_folder) {
    auto text = read_file_bytes(library_folder / kServerFileName);
    if (!text) return;
    auto server = read_server(*text, RepeatedServerKeys::Refuse);
    // The url needs its own test because a file that omits it, or gives null, still reads
    // successfully; without an address there is nothing to connect to.
    if (!server || !server->url) return;
    set_connected_server(std::move(*server));
}

}  // namespace lekta::app
