#pragma once

// The account server in use: its description (`Server`), the two JSON forms it is written in,
// the reader shared by server.json and the server's own /v1/server answer, and the one
// process-wide slot that remembers the chosen server.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_reader.hpp"

namespace lekta::app {

// The file in the library folder that keeps a chosen server across starts.
inline constexpr std::string_view kServerFileName = "server.json";

// What an account server offers. The members are in the order of every JSON form written.
struct Server {
    // The normalised base address; none stands for the default account server.
    std::optional<std::string> url;
    std::string name;
    bool billing = false;
    // "email_code", "password"; other values pass through to the page.
    std::vector<std::string> login;
    // "open", "invite", "closed"; other values pass through to the page.
    std::string registration;
    std::uint32_t password_min = 0;
    bool kindle = false;
    std::uint32_t storage_gb = 0;
    std::uint32_t max_file_mb = 0;
    bool circles = false;
    std::uint32_t family_size = 0;

    bool operator==(const Server&) const = default;
};

// The built-in description of the default account server; it also fills the keys that a
// description leaves out.
Server default_server();

enum class ServerField {
    Url,
    Name,
    Billing,
    Login,
    Registration,
    PasswordMin,
    Kindle,
    StorageGb,
    MaxFileMb,
    Circles,
    FamilySize,
};

// The field a JSON key names (exact match, case included); none for any other key.
std::optional<ServerField> match_server_field(std::string_view key);

// What a key given twice does: server.json refuses it; a /v1/server answer, read as a
// generic JSON value first, keeps the last occurrence.
enum class RepeatedServerKeys { Refuse, LastCounts };

// Reads one JSON object as a `Server`: unknown keys skipped, missing keys from
// `default_server`, `url` a string or null, every other field of its own type (whole numbers
// 0..4294967295 written without fraction or exponent). Any refusal fails the whole read.
std::expected<Server, JsonReadError> read_server(std::string_view text,
                                                 RepeatedServerKeys repeated = RepeatedServerKeys::Refuse);

// The same for a value already read from `text` (the places in messages refer to it). When
// a key occurs more than once in the object, its last occurrence counts.
std::expected<Server, JsonReadError> read_server_value(const JsonValue& value, std::string_view text);

// Compact JSON for the page: all eleven keys in field order, `url` null when there is none.
std::string serialize_server(const Server& server);

// The content of server.json: the same object laid out one member per line, two-space
// indentation, `login` elements on lines of their own, no line break after the closing brace.
std::string server_file_text(const Server& server);

// A copy of the connected server; none while the default account server is in use.
std::optional<Server> connected_server();

// The base address of every account-server request: the connected server's `url`, else the
// configured default account server's address.
std::string server_base_url();

// Replaces the connected server (none: back to the default account server). The lock is held
// only for the swap.
void set_connected_server(std::optional<Server> server);

// The start-up step: takes server.json of the library folder into the connected server when
// it holds a readable description with a `url`; otherwise leaves the default server. Nothing
// is reported and the file is left as it is.
void load_connected_server(const std::filesystem::path& library_folder);

}  // namespace lekta::app
