#pragma once

#include "webview/application.hpp"

namespace lekta::app {

// Commands and dialogs for the end-to-end tests of the window, installed only when the
// environment of lekta-test sets LEKTA_TEST_COMMANDS=1:
//   echo {...}                 answers its arguments, from another thread
//   bytes {}                   answers the raw bytes 00 01 02 FF 7B
//   fail {"text"}              fails with the text
//   emit {"event", "payload"}  sends the event, then answers null
//   allow_asset_folder {"path"}
//   set_dialog_answer {"paths": [...] | null}  what the next file dialogs answer
//   use_native_dialogs {}      the desktop's own choosers from now on
// Other command names go on to the command handler installed before.
void install_test_commands(webview::Application& application);

// The book: scheme of the window tests: a 1x1 PNG at book://localhost/1/pixel.png; every
// other name is answered by the library's handler.
std::shared_ptr<webview::BookSchemeHandler> test_book_scheme(std::shared_ptr<webview::BookSchemeHandler> library);

}  // namespace lekta::app
