#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// restore_library.
void register_restore_commands(CommandTable& table);

}  // namespace lekta::app
