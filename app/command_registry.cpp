/*
 * Builds the command table, which the shell commands fill by registering themselves.
 */
#include "app/dispatcher.hpp"
#include "app/shell_commands.hpp"

namespace lekta::app {

CommandTable build_command_table() {
    CommandTable table;
    register_shell_commands(table);
    return table;
}

}  // namespace lekta::app
