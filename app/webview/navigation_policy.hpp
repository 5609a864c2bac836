#pragma once

#include <string_view>

namespace lekta::webview {

// The page's address as the window loads it.
std::string_view page_address();

// Whether the web view may navigate a frame to `uri`: the page itself, and the frames the
// page makes (about:blank, about:srcdoc, its own blob: addresses, book: resources). Every
// other address (the web, files, the other schemes) is refused.
bool navigation_allowed(std::string_view uri);

// Whether the top level (the main frame) may show `uri`: only ever the packed page. The
// addresses that navigation_allowed admits besides it are for frames alone; a main frame that
// starts to leave the page is stopped, and one that has left it loads the page again.
bool top_level_allowed(std::string_view uri);

}  // namespace lekta::webview
