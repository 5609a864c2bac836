#pragma once

#include <string_view>

namespace lekta::webview {

// The page's address as the window loads it.
std::string_view page_address();

// Whether the web view may navigate a frame to `uri`: the page itself, and the frames the
// page makes (about:blank, about:srcdoc, its own blob: addresses, book: resources). Every
// other address (the web, files, the other schemes) is refused.
bool navigation_allowed(std::string_view uri);

}  // namespace lekta::webview
