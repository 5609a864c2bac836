#pragma once

// Named points inside long writing operations (an import between its copy and its rows, an
// export between its copy and its final name). The program itself never sets a hook; test
// tools set one to stop a process, or another connection's work, at an exact point.

#include <string_view>

namespace lekta {

using StepHook = void (*)(std::string_view step);

// Replaces the hook; nullptr removes it. Set it before any work runs.
void set_step_hook(StepHook hook);

// Calls the hook, if one is set, with the step's name.
void reached_step(std::string_view step);

}  // namespace lekta
