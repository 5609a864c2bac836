#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// set_starred, set_status, set_rating and set_position: one column of one book each.
void register_reading_commands(CommandTable& table);

}  // namespace lekta::app
