#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// reader_drives, copy_to_reader, eject_reader.
void register_reader_commands(CommandTable& table);

}  // namespace lekta::app
