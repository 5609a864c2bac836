/*
 * Hands answers to WebKit, at once or later from another thread. finish_request wraps a body held
 * in memory in a stream and passes it to finish_request_with_stream, which sets the status and
 * headers. PendingRequest adds the deferred path: its copies share one State, the first answer
 * wins, and both that answer and the fallback for a dropped request are posted to the UI thread.
 */
#include "webview/scheme_request.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>

#include "webview/ui_thread.hpp"

namespace lekta::webview {

void finish_request_with_stream(WebKitURISchemeRequest* request, GInputStream* stream, long long length,
                                const HttpAnswer& head) {
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    const char* reason = soup_status_get_phrase(static_cast<guint>(head.status));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(head.status), reason);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : head.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (const std::string* type = head.header("Content-Type"))
        webkit_uri_scheme_response_set_content_type(response, type->c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

namespace {

// The body of an answer and its hold, owned by the GBytes that the web view reads.
struct HeldBody {
    std::string bytes;
    std::shared_ptr<void> hold;
};

}  // namespace

void finish_request(WebKitURISchemeRequest* request, HttpAnswer answer) {
    // On the heap the bytes keep their address until the free function below deletes body and hold
    // together, which happens when the last reference to the GBytes goes.
    auto* body = new HeldBody{std::move(answer.body), std::move(answer.hold)};
    const auto length = static_cast<long long>(body->bytes.size());
    GBytes* bytes = g_bytes_new_with_free_func(body->bytes.data(), body->bytes.size(),
                                               [](gpointer owned) { delete static_cast<HeldBody*>(owned); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference, so the body survives this and is freed after the stream
    // is done with it.
    g_bytes_unref(bytes);
    // Only body and hold were moved out of `answer`; its status and headers are still there to
    // send.
    finish_request_with_stream(request, stream, length, answer);
    g_object_unref(stream);
}

// What the copies of a PendingRequest share. Its destructor is how a dropped request is noticed,
// so a stray copy kept somewhere delays the fallback answer.
struct PendingRequest::State {
    WebKitURISchemeRequest* request;
    HeaderList common_headers;
    HttpAnswer unanswered;
    // Set by the first answer; atomic because answers may race from several threads.
    std::atomic<bool> answered{false};

    State(WebKitURISchemeRequest* r, HeaderList headers, HttpAnswer fallback)
        : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))),
          common_headers(std::move(headers)),
          unanswered(std::move(fallback)) {}

    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        // The last copy may go away on any thread; WebKit objects are only touched on the UI thread.
        WebKitURISchemeRequest* owned = request;
        // The posted answer held this State until it ran, so the request is finished by now and
        // only the reference is left to give back.
        if (answered.load()) {
            post_to_ui([owned] { g_object_unref(owned); });
            return;
        }
        HttpAnswer fallback = std::move(unanswered);
        for (auto& header : common_headers) fallback.headers.push_back(std::move(header));
        // The State is going away, so the task captures the bare pointer and the fallback, not the
        // State itself; the reference taken in the constructor keeps the request alive until the
        // task releases it.
        post_to_ui([owned, fallback = std::move(fallback)] {
            finish_request(owned, fallback);
            g_object_unref(owned);
        });
    }
};

PendingRequest::PendingRequest(WebKitURISchemeRequest* request, HeaderList common_headers, HttpAnswer unanswered)
    : state_(std::make_shared<State>(request, std::move(common_headers), std::move(unanswered))) {}

void PendingRequest::answer(HttpAnswer answer) const {
    // exchange returns the old value, so of two simultaneous callers exactly one sees false and
    // goes on.
    if (state_->answered.exchange(true)) return;
    for (const auto& header : state_->common_headers) answer.headers.push_back(header);
    // Capturing the state keeps the request referenced until the UI thread has finished it, even
    // if the last PendingRequest is gone by then.
    post_to_ui([state = state_, answer = std::move(answer)]() mutable { finish_request(state->request, std::move(answer)); });
}

}  // namespace lekta::webview
