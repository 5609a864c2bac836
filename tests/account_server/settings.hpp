#pragma once

// What a test can set about the server as a whole. Every member has a default, so a test
// changes only what it is about; the control route takes the same members as JSON and
// changes only those it is given.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An optional value is JSON null when empty.
template <typename T>
struct nlohmann::adl_serializer<std::optional<T>> {
    static void to_json(json& out, const std::optional<T>& value) {
        out = value ? json(*value) : json();
    }
    static void from_json(const json& in, std::optional<T>& value) {
        value = in.is_null() ? std::nullopt : std::optional<T>(in.get<T>());
    }
};

namespace lekta::test_server {

// The server's description as GET /v1/server answers it, without the address.
struct Description {
    std::string name = "Lekta test server";
    bool billing = true;
    std::vector<std::string> login = {"email_code", "password"};
    std::string registration = "open";  // "open", "invite" or "closed"
    std::uint32_t password_min = 8;
    bool kindle = true;
    std::uint32_t storage_gb = 3;
    std::uint32_t max_file_mb = 95;
    bool circles = true;
    std::uint32_t family_size = 6;
};

// The answer of GET /v1/sender.
struct Sender {
    std::string sender = "books@lekta-test.invalid";
    bool subscribed = false;
    std::uint32_t free = 10;
    std::uint32_t left = 10;
};

struct Settings {
    Description description;
    std::int64_t protocol = 1;
    bool builtin_description = false;  // GET /v1/server answers 404 {"error":"not_found"}
    std::vector<std::string> invites;   // codes for registration "invite"; each is used once
    std::int64_t code_lifetime = 900;   // seconds a login code stays valid
    int password_tries = 5;             // wrong passwords before 429 too_many_tries
    Sender sender;
    std::optional<std::int64_t> clock;  // the server's time in Unix seconds; none: the real time
    std::size_t sync_page_size = 500;   // most fields in one sync answer
    std::uint32_t friends_size = 20;    // people in a circle of friends (a family: family_size)
    std::size_t max_circles = 10;       // circles one account may be in
    std::int64_t loan_seconds = 14 * 24 * 3600;
    bool invites_mailed = true;         // what POST /v1/circles/{c}/invites answers as "mailed"
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Description, name, billing, login, registration, password_min, kindle,
                                                storage_gb, max_file_mb, circles, family_size)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Sender, sender, subscribed, free, left)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Settings, description, protocol, builtin_description, invites,
                                                code_lifetime, password_tries, sender, clock, sync_page_size,
                                                friends_size, max_circles, loan_seconds, invites_mailed)

// The settings with the members of the patch replaced (RFC 7396 merge); throws
// nlohmann::json::exception for a member of the wrong type.
Settings patched(const Settings& settings, const nlohmann::json& patch);

}  // namespace lekta::test_server
