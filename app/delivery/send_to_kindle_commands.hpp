#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app/dispatch/command_table.hpp"
#include "core/db/records.hpp"

namespace lekta::app {

// What send_to_kindle answers.
struct SendReport {
    bool app_missing = false;
    std::uint64_t sent = 0;
    std::vector<std::string> warnings;  // the refusals, then the notes
};

// Prepares the books' files for Amazon's app in a work folder of their own and removes them
// again, since the app does not exist here: the report says the app is missing. Fails with
// the refusals, one per line, when no book has a file to send. The work folder is gone when
// this returns, whatever the outcome.
std::expected<SendReport, std::string> send_to_kindle_blocking(const std::vector<Book>& books);

// send_to_kindle, amazons_app_installed, open_amazons_app.
void register_send_to_kindle_commands(CommandTable& table);

}  // namespace lekta::app
