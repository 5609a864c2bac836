#pragma once

#include <expected>
#include <string>

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// The blocking bodies of the sync settings commands: each locks the library for its database
// step and wakes the sync task when the step changed rows.
std::expected<void, std::string> set_sync_blocking(AppState& state, Sync* sync, bool on);
std::expected<bool, std::string> keeps_all_books_blocking(AppState& state, Sync* sync);
std::expected<void, std::string> set_keeps_all_books_blocking(AppState& state, Sync* sync, bool keep);
std::expected<void, std::string> sync_with_this_account_blocking(AppState& state, Sync* sync);

// set_sync {on}, keeps_all_books, set_keeps_all_books {keep}, sync_with_this_account, and
// download_book {id}.
void register_sync_commands(CommandTable& table);

}  // namespace lekta::app
