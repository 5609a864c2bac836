#pragma once

#include <functional>

#include "webview/application.hpp"

namespace lekta::app {

// What a test build of the program adds before the event loop starts: commands and dialogs
// of its own, and a book: handler of its own around the library's (which it is given).
struct RunAdditions {
    std::function<void(webview::Application&)> install;
    std::function<std::shared_ptr<webview::BookSchemeHandler>(std::shared_ptr<webview::BookSchemeHandler>)>
        wrap_book_scheme;
};

// The whole program: the one-instance hand-over, the window, setup and the command
// dispatcher, then the event loop. Ends the process itself.
[[noreturn]] void run(int argc, char** argv, const RunAdditions& additions = {});

}  // namespace lekta::app
