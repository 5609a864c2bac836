#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// The event that backups and restores send before each unit of work.
inline constexpr std::string_view kBackupProgressEvent = "backup-progress";

// back_up_library.
void register_backup_commands(CommandTable& table);

}  // namespace lekta::app
