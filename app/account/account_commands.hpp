#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// The page's account commands, each run as a task on the blocking pool: server,
// connect_server, account, send_code, sign_in, sign_in_with_password, register,
// change_password, sign_out, remove_device, delete_account, open_billing.
void register_account_commands(CommandTable& table);

}  // namespace lekta::app
