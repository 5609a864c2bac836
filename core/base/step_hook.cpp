/*
 * Keeps one process-wide hook, loaded once per step so that the pointer tested is the pointer
 * called.
 */
#include "core/base/step_hook.hpp"

#include <atomic>

namespace lekta {

namespace {
std::atomic<StepHook> hook{nullptr};
}  // namespace

void set_step_hook(StepHook next) { hook.store(next); }

void reached_step(std::string_view step) {
    if (const StepHook current = hook.load()) current(step);
}

}  // namespace lekta
