/*
 * Answers the web view's requests for resources inside open books. handle only queues the request;
 * the queued job parses the path, reads the entry within the book's budget and passes the finished
 * answer to the request's responder. A failure on the way becomes a 404 that carries the reason as
 * its body.
 */
#include "app/commands/book_scheme_handler.hpp"

#include "app/commands/book_open_commands.hpp"
#include "app/commands/book_path.hpp"
#include "app/dispatch/book_read_queue.hpp"
#include "webview/content_security_policy.hpp"

namespace lekta::app {

namespace {

// Both the success and the 404 path end here, so a header added here reaches both kinds of answer.
webview::HttpAnswer with_common_headers(webview::HttpAnswer answer) {
    answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Content-Security-Policy", webview::book_resource_policy());
    return answer;
}

webview::HttpAnswer not_found(std::string text) {
    return with_common_headers(webview::HttpAnswer{404, {}, std::move(text), {}});
}

}  // namespace

webview::HttpAnswer book_resource_answer(const OpenBooks& open_books, std::string_view encoded_path,
                                         BookReadBudget& budget) {
    auto path = read_book_path(encoded_path);
    if (!path) return not_found(std::move(path.error()));
    // The limit is passed explicitly because the default is the larger one for documents.
    auto entry = read_open_book_entry(open_books, path->file_id, path->inner, kMaxResourceBytes, budget);
    if (!entry) return not_found(std::move(entry.error()));
    auto answer = webview::bytes_answer(std::string(path->media_type), std::move(entry->bytes));
    answer.hold = std::move(entry->hold);
    return with_common_headers(std::move(answer));
}

void BookResourceHandler::handle(webview::BookRequest request) {
    // The job holds its own shared pointer to the state, so the open books stay alive until it has
    // run, even if the handler is gone.
    BookReadQueue::shared().submit([state = state_, request = std::move(request)] {
        request.responder.answer(book_resource_answer(state->open_books, request.path));
    });
}

}  // namespace lekta::app
