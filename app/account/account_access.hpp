#pragma once

// The account as one request sees it: the server's base address, which kind of server it is
// (the texts name it "Lekta's server" or "The server"), and the session stored for it, read
// and forgotten. The program takes the server in use and the desktop keyring; tests hand in
// a server and a session of their own, so that several accounts work side by side.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "app/account/server_messages.hpp"

namespace lekta::app {

struct AccountAccess {
    std::string base_url;
    ServerKind kind = ServerKind::Default;
    // The stored session, or none; a failure is the user's text.
    std::function<std::expected<std::optional<std::string>, std::string>()> load_session;
    // Forgets the stored session; none stored counts as done.
    std::function<std::expected<void, std::string>()> forget_session;
};

// The server in use now (connected, else the default account server) with its session in the
// keyring.
AccountAccess current_account_access();

}  // namespace lekta::app
