#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// email_to_kindle and save_kindle_settings.
void register_kindle_mail_commands(CommandTable& table);

}  // namespace lekta::app
