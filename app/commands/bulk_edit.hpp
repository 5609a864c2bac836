#pragma once

#include "app/dispatch/command_table.hpp"
#include "core/library/bulk_edit.hpp"

namespace lekta::app {

// The `edit` argument of edit_books; the error is the argument error text.
std::expected<BulkEdit, std::string> decode_bulk_edit(const CommandArgs& args);

// edit_books.
void register_bulk_edit_commands(CommandTable& table);

}  // namespace lekta::app
