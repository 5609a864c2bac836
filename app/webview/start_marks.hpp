#pragma once

#include <string_view>

namespace lekta::webview {

// Marks for measuring where a start's time goes (bench/window-start-bench reads them). With
// LEKTA_START_TIMES set in the environment, each step prints "start-time STEP MS" to stderr,
// MS being the wall-clock time in milliseconds since the epoch, so that marks of several
// processes line up; the first mark is preceded by the process's own start
// ("start-time process MS", to the kernel's 10 ms). Without it, marking costs one check.
void mark_start_step(std::string_view step);

}  // namespace lekta::webview
