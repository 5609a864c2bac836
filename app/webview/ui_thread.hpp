#pragma once

#include <functional>

namespace lekta::webview {

// Runs `work` on the UI thread (the thread that runs the default GLib main context). Work
// posted from any thread runs in the order it was posted; posted from the UI thread itself
// while nothing is queued, it runs at once.
void post_to_ui(std::function<void()> work);

}  // namespace lekta::webview
