#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lekta::webview {

// The packed page: the files Vite built, compiled into the executable.
struct PageFile {
    std::string bytes;
    std::string content_type;
};

// The file at an absolute page path ("/index.html", "/assets/index-....js"), if packed.
std::optional<PageFile> packed_page_file(std::string_view path);

}  // namespace lekta::webview
