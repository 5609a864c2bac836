#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// The library folder, where "kindle.json" lives, copied under the library lock:
// "this library has no folder for settings" for a library opened without one.
std::expected<std::filesystem::path, std::string> settings_folder(AppState& state, Sync* sync);

// kindle_settings and remember_reader_drive.
void register_kindle_settings_commands(CommandTable& table);

}  // namespace lekta::app
