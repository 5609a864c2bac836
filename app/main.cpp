#include <cstdio>

#include "webview/page_source.hpp"

int main() {
    // Placeholder entry until the window lands: proves the page is packed.
    auto index = lekta::webview::packed_page_file("/index.html");
    std::puts(index ? "page packed" : "page missing");
    return index ? 0 : 1;
}
