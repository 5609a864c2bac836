#pragma once

#include <functional>

#include "webview/application.hpp"

namespace lekta::app {

// What a test build of the program adds before the event loop starts: commands and dialogs
// of its own, and whether it serves the book: scheme itself instead of the library's handler.
struct RunAdditions {
    std::function<void(webview::Application&)> install;
    bool serves_book_scheme = false;
};

// The whole program: the one-instance hand-over, the window, setup and the command
// dispatcher, then the event loop. Ends the process itself.
[[noreturn]] void run(int argc, char** argv, const RunAdditions& additions = {});

}  // namespace lekta::app
