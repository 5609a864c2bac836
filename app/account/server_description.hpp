#pragma once

// What an account server says of itself (GET /v1/server): its `Server` record and the
// protocol it speaks.

#include <expected>
#include <string>
#include <string_view>

#include "app/account/account_server.hpp"

namespace lekta::app {

// The refusal of an address that answers but is no account server; "{url}" is left for the
// caller to fill.
inline constexpr std::string_view kNoServerText = "There is no Lekta server at {url}.";

// Asks the server at that base address for its description, without a session. A 404
// {"error":"not_found"} means the built-in description. Errors: "{url} could not be reached:
// {reason}", kNoServerText (placeholder unfilled), "Update Lekta to use this server.".
std::expected<Server, std::string> fetch_server_description(const std::string& url);

// The current server's description, refreshed from the server when it answers (its `url`
// always the remembered one); the remembered description otherwise. Changes nothing.
Server describe_server();

}  // namespace lekta::app
