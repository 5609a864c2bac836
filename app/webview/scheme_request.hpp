#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "webview/http_answer.hpp"

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GInputStream GInputStream;

namespace lekta::webview {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A request of one of our schemes that is answered once, later, from any thread. The answer
// is handed to WebKit on the UI thread. A request dropped without an answer gets `unanswered`.
// Copies share the one request.
class PendingRequest {
public:
    // Takes a reference on `request`; call on the UI thread. `common_headers` (such as CORS
    // ones) are added to every answer.
    PendingRequest(WebKitURISchemeRequest* request, HeaderList common_headers, HttpAnswer unanswered);

    // Answers the request; every answer after the first is ignored.
    void answer(HttpAnswer answer) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Answers `request` now; call on the UI thread. The body is handed over without a copy and
// freed, with the answer's hold, when the web view has read it.
void finish_request(WebKitURISchemeRequest* request, HttpAnswer answer);

// Answers `request` now with the status and headers of `head` and the body read from `stream`
// (`length` bytes, or -1 when unknown); call on the UI thread.
void finish_request_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, long long length,
                                const HttpAnswer& head);

}  // namespace lekta::webview
