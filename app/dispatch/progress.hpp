#pragma once

// Progress events of long jobs: one event per unit of work, with how far the job has come.
// They are advisory; the job's answer carries its result.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "app/dispatch/app_state.hpp"

namespace lekta::app {

struct Progress {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// The payload {"done":..,"total":..}, compact, in this key order.
std::string progress_json(const Progress& progress);

// Sends the event to the page without waiting for it. Fails only when the application has no
// way to send events; callers may ignore that.
std::expected<void, std::string> emit_progress(const AppState& state, std::string_view event, std::uint64_t done,
                                               std::uint64_t total);

}  // namespace lekta::app
