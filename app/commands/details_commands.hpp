#pragma once

#include "app/dispatch/command_table.hpp"
#include "core/library/book_details_edit.hpp"

namespace lekta::app {

// The `details` argument of update_book_details and the `patch` argument of update_metadata;
// the error is the argument error text.
std::expected<BookDetails, std::string> decode_book_details(const CommandArgs& args);
std::expected<MetadataPatch, std::string> decode_metadata_patch(const CommandArgs& args);

// update_book_details and update_metadata.
void register_details_commands(CommandTable& table);

}  // namespace lekta::app
