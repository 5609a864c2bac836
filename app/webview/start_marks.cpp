/*
 * Prints timestamped marks to stderr for measuring a start. The environment is checked once per
 * process, and the first mark taken also derives from /proc when the process began, so that line
 * comes before any step. Both kinds of line use the real-time clock, which makes them comparable.
 */
#include "webview/start_marks.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace lekta::webview {

namespace {

double clock_ms(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When this process started, in epoch milliseconds: /proc/self/stat gives it in clock ticks
// since boot (its 22nd field, counted after the parenthesised command name).
double process_start_ms() {
    std::ifstream stat("/proc/self/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // The last ")" is sought because the command name may itself contain spaces or parentheses.
    const auto name_end = text.rfind(')');
    if (name_end == std::string::npos) return 0;
    // Skips ") ", landing on field 3; the loop then moves 19 fields on, to field 22.
    const char* field = text.c_str() + name_end + 2;
    for (int skipped = 3; skipped < 22 && *field; ++skipped) {
        while (*field && *field != ' ') ++field;
        while (*field == ' ') ++field;
    }
    const double ticks = std::strtod(field, nullptr);
    const double since_boot_ms = ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    // Now minus the process's age: with 500,000 ms since boot and a start at 499,800, it began 200
    // ms ago.
    return clock_ms(CLOCK_REALTIME) - (clock_ms(CLOCK_BOOTTIME) - since_boot_ms);
}

}  // namespace

void mark_start_step(std::string_view step) {
    static const bool wanted = std::getenv("LEKTA_START_TIMES") != nullptr;
    if (!wanted) return;
    static std::once_flag started;
    std::call_once(started, [] { std::fprintf(stderr, "start-time process %.1f\n", process_start_ms()); });
    std::fprintf(stderr, "start-time %.*s %.1f\n", static_cast<int>(step.size()), step.data(), clock_ms(CLOCK_REALTIME));
}

}  // namespace lekta::webview
