#pragma once

#include <memory>
#include <string_view>

#include "app/dispatch/app_state.hpp"
#include "webview/book_scheme.hpp"
#include "webview/http_answer.hpp"

namespace lekta::app {

// The answer for one book: path ("/12/OEBPS/style.css", still percent-encoded): the style
// sheets, images and fonts of open books, 404 with a short text for everything else. Every
// answer carries the CORS and nosniff headers.
webview::HttpAnswer book_resource_answer(const OpenBooks& open_books, std::string_view encoded_path);

// Percent-decodes an address path; escapes that are not two hexadecimal digits stay as they
// are, and bytes that do not form UTF-8 become U+FFFD.
std::string decode_book_path(std::string_view encoded);

// Answers book: requests on the blocking pool, each on its own.
class BookResourceHandler final : public webview::BookSchemeHandler {
public:
    explicit BookResourceHandler(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
    void handle(webview::BookRequest request) override;

private:
    std::shared_ptr<AppState> state_;
};

}  // namespace lekta::app
