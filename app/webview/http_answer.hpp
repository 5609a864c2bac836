#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lekta::webview {

// One answer to a request of one of the custom schemes: status, headers and body bytes.
struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Kept alive as long as the body's bytes are: until the web view has taken them all.
    std::shared_ptr<void> hold;

    // The value of the first header of that name (compared without regard to ASCII case).
    const std::string* header(std::string_view name) const;
};

// Shortcuts for the answers the layer itself gives.
HttpAnswer text_answer(int status, std::string text);
HttpAnswer bytes_answer(std::string content_type, std::string bytes);

}  // namespace lekta::webview
