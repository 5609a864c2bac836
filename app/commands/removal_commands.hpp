#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// remove_books, removed_books and restore_books.
void register_removal_commands(CommandTable& table);

}  // namespace lekta::app
