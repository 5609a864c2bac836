#pragma once

// Choosing the account server: a typed address, or none for the default server.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/account/account_server.hpp"

namespace lekta::app {

// Checks and normalises the address, asks it for its description, signs out at the old
// server when the base address changes, remembers the choice in server.json of the library
// folder (deleted for the default server) and makes it the connected server. Answers the new
// description (for none: the default server's, refreshed). On failure nothing is changed but
// a sign-out already done.
std::expected<Server, std::string> connect_server(const std::filesystem::path& library_folder,
                                                  const std::optional<std::string>& typed_url);

}  // namespace lekta::app
