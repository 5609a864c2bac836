/*
 * Serves the ipc: scheme, turning one request of the page into one command call. The method,
 * origin and name are checked before the body is read, and failures there are answered at once.
 * After that a CommandResponder carries the request, and either the framework commands or the
 * application's own commands answer through it, possibly later.
 */
#include <libsoup/soup.h>

#include "webview/framework_commands.hpp"
#include "webview/ipc_request.hpp"
#include "webview/window_host.hpp"

namespace lekta::webview {

namespace {

// The request body: the command's JSON arguments. Bodies are held in memory by WebKit.
std::string read_body(WebKitURISchemeRequest* request) {
    std::string body;
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream) return body;
    char buffer[16384];
    for (;;) {
        gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) break;
        body.append(buffer, static_cast<std::size_t>(got));
    }
    g_object_unref(stream);
    return body;
}

// The view points into the request's own headers, so it must not outlive the request.
std::optional<std::string_view> origin_of(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    if (!origin) return std::nullopt;
    return std::string_view(origin);
}

}  // namespace

void handle_ipc_request(const std::shared_ptr<WindowHost>& host, WebKitURISchemeRequest* request) {
    HeaderList cors = {{"Access-Control-Allow-Origin", std::string(page_origin())}};
    auto refuse = [&](const WebviewError& error) {
        HttpAnswer answer = text_answer(error.status, error.text);
        answer.headers.insert(answer.headers.end(), cors.begin(), cors.end());
        finish_request(request, std::move(answer));
    };
    auto allowed = check_ipc_request(webkit_uri_scheme_request_get_http_method(request), origin_of(request),
                                     page_origin());
    if (!allowed) return refuse(allowed.error());
    auto name = command_name_from_uri(webkit_uri_scheme_request_get_uri(request));
    if (!name) return refuse(name.error());

    std::string args = read_body(request);
    // A command sent without a body is treated as one with an empty argument object.
    if (args.empty()) args = "{}";
    // This moves `cors` away, so `refuse` must not be used from here on; errors go through the
    // responder.
    CommandResponder responder(
        PendingRequest(request, std::move(cors), text_answer(500, "command ended without an answer")));

    if (name->starts_with("plugin:")) {
        run_framework_command(*host, *name, args, responder);
        return;
    }
    // Built before the dispatch, which moves the name out.
    std::string not_found = "Command " + *name + " not found";
    if (host->commands && host->commands->dispatch(CommandCall{std::move(*name), std::move(args), responder})) return;
    responder.error(std::move(not_found));
}

}  // namespace lekta::webview
