#pragma once

#include "app/dispatch/command_table.hpp"

namespace lekta::app {

// set_series, series_marks and mark_series.
void register_series_commands(CommandTable& table);

}  // namespace lekta::app
