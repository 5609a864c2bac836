#pragma once

#include <expected>
#include <string>

namespace lekta::webview {

// A refusal or failure of the web-view layer, in the terms of the HTTP answer it becomes:
// the status the page sees and the text it reads as the body.
struct WebviewError {
    int status = 500;
    std::string text;
};

template <typename T>
using WebviewResult = std::expected<T, WebviewError>;

}  // namespace lekta::webview
