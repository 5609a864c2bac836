#pragma once

#include <expected>
#include <string>

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// library_info, show_library_folder, open_link, metadata_sources_status, sync_status, sync_now.
void register_shell_commands(CommandTable& table);

// The text of a link `open_link` accepts (https, http or mailto, any case), or the refusal.
std::expected<void, std::string> check_outside_link(const std::string& url);

// The link as open_link hands it to the desktop: a mailto: link loses every header field
// named attach or attachment (any case, percent-escapes read), with which mail programs
// attach local files to the message; every other link, and every other field, is unchanged.
std::string without_mail_attachments(const std::string& url);

}  // namespace lekta::app
