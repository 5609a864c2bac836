#pragma once

#include <expected>
#include <string>
#include <vector>

#include "app/dispatch/command_table.hpp"
#include "core/delivery/test_book.hpp"

namespace lekta::app {

// Writes the test book into a new work folder, uploads it through the account server with
// the test header to the Kindle addresses, and removes the folder again. Errors: the address
// rule's texts (before any folder is made), the file system's text when the work folder
// cannot be made, "io error: ..." or "archive error: ..." when the book cannot be written,
// and the texts of the upload.
std::expected<void, std::string> send_test_book_blocking(const std::vector<std::string>& kindles, const TestBook& book);

// kindle_delivery and send_test_book.
void register_server_delivery_commands(CommandTable& table);

}  // namespace lekta::app
