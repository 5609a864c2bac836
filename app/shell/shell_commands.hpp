#pragma once

#include <expected>
#include <string>

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// library_info, show_library_folder, open_link, metadata_sources_status, sync_status, sync_now.
void register_shell_commands(CommandTable& table);

// The text of a link `open_link` accepts (https, http or mailto, any case), or the refusal.
std::expected<void, std::string> check_outside_link(const std::string& url);

}  // namespace lekta::app
