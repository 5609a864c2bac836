#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// list_collections, save_collection and delete_collection.
void register_collection_commands(CommandTable& table);

}  // namespace lekta::app
