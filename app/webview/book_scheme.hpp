#pragma once

#include <string>

#include "webview/scheme_request.hpp"

namespace lekta::webview {

// One request of the book: scheme: the full address, its still-encoded path without query
// ("/12/OEBPS/a%20b.png") and the means to answer it once, from any thread.
struct BookRequest {
    std::string uri;
    std::string path;
    PendingRequest responder;
};

// Serves the resources of open books. `handle` is called on the UI thread; it answers
// through the request's responder, at once or later from any thread.
class BookSchemeHandler {
public:
    virtual ~BookSchemeHandler() = default;
    virtual void handle(BookRequest request) = 0;
};

}  // namespace lekta::webview
