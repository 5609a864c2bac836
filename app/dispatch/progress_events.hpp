#pragma once

// How long jobs (a backup, a restore, an import) tell the page how far they have come: one
// event per unit of work before the unit is handled, and a last one with done equal to total.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/dispatch/app_state.hpp"

namespace lekta::app {

// {"done":3,"total":10}
std::string progress_json(std::uint64_t done, std::uint64_t total);

// Sends one progress event; events are advisory, so a missing sink or a failed send is
// dropped without a word. Events of one job go out from its thread, in order, ahead of the
// job's answer.
void emit_progress(EventSink* events, std::string_view event, std::uint64_t done, std::uint64_t total);

}  // namespace lekta::app
