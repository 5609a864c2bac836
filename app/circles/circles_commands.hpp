#pragma once

// The page commands of circles and lending: the nine circle commands, the eight shelf and loan
// commands, and open_borrowed and close_borrowed.

#include <filesystem>
#include <functional>

#include "app/account/account_access.hpp"
#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// What the commands reach outside the program: the account (asked anew for every command)
// and the folder that holds the open borrowed books.
struct CirclesWiring {
    std::function<AccountAccess()> access = current_account_access;
    std::function<std::filesystem::path()> borrowed_folder;
};

void register_circles_commands(CommandTable& table, CirclesWiring wiring);

}  // namespace lekta::app
