#pragma once

#include <memory>
#include <string_view>

#include "app/commands/book_read_budget.hpp"
#include "app/dispatch/app_state.hpp"
#include "webview/book_scheme.hpp"
#include "webview/http_answer.hpp"

namespace lekta::app {

// The answer for one book: path ("/12/OEBPS/style.css", still percent-encoded): the style
// sheets, images and fonts of open books (at most 16 MiB each, within the book's read
// budget), 404 with a short text for everything else. Every answer carries the CORS and
// nosniff headers and the sandboxing policy of book resources.
webview::HttpAnswer book_resource_answer(const OpenBooks& open_books, std::string_view encoded_path,
                                         BookReadBudget& budget = BookReadBudget::shared());

// Answers book: requests in the queue of book reads (BookReadQueue), in order of arrival.
class BookResourceHandler final : public webview::BookSchemeHandler {
public:
    explicit BookResourceHandler(std::shared_ptr<AppState> state) : state_(std::move(state)) {}
    void handle(webview::BookRequest request) override;

private:
    std::shared_ptr<AppState> state_;
};

}  // namespace lekta::app
