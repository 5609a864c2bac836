// The custom schemes of the window: lekta: (the packed page), asset: (files of allowed
// folders), book: (resources of open books, answered by the application) and ipc: (commands).

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include "webview/card_covers.hpp"
#include "webview/content_security_policy.hpp"
#include "webview/ipc_request.hpp"
#include "webview/page_source.hpp"
#include "webview/uri_parts.hpp"
#include "webview/window_host.hpp"

namespace lekta::webview {

namespace {

constexpr std::string_view page_base = "lekta://localhost/";
constexpr std::string_view asset_base = "asset://localhost/";

// Refusals carry the CORS header too, so that the page can read their status and text across
// schemes.
void answer_refusal(WebKitURISchemeRequest* request, const WebviewError& error) {
    HttpAnswer answer = text_answer(error.status, error.text);
    answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin()));
    finish_request(request, std::move(answer));
}

void serve_page(WebKitURISchemeRequest* request, gpointer) {
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    auto encoded = path_after(uri, page_base);
    std::optional<std::string> path = encoded ? percent_decode(*encoded) : std::nullopt;
    if (!path) return answer_refusal(request, {404, "not found"});
    if (path->empty()) *path = "index.html";
    auto file = packed_page_file("/" + *path);
    if (!file) return answer_refusal(request, {404, "not found"});
    HttpAnswer answer = bytes_answer(std::move(file->content_type), std::move(file->bytes));
    answer.headers.emplace_back("Content-Security-Policy", page_policy());
    // Tells the web view to keep to the declared type, so a suffix missing from the content type
    // table shows up as a file that is not run or styled.
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    finish_request(request, std::move(answer));
}

// Answers `request` with the file at `path`, which the caller has checked.
void serve_file(WebKitURISchemeRequest* request, const std::filesystem::path& path) {
    // The canonical path has no links; refusing one at the last step closes the gap between
    // the check and the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // The open descriptor is examined, not the path, so type and size describe the very file that
    // will be sent even if the path is replaced meanwhile.
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The descriptor may be open here, when fstat failed or the path names a folder or device,
        // and no stream owns it yet.
        if (fd >= 0) ::close(fd);
        return answer_refusal(request, {404, "asset not found"});
    }
    // TRUE makes the stream close the descriptor, so it must not be closed here as well.
    GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
    HttpAnswer head{200,
                    {{"Content-Type", content_type_for_file(path)},
                     {"Access-Control-Allow-Origin", std::string(page_origin())},
                     {"X-Content-Type-Options", "nosniff"}},
                    {},
                    {}};
    finish_request_with_stream(request, stream, static_cast<long long>(info.st_size), head);
    g_object_unref(stream);
}

// A cover on a card: its card-sized copy is found or made on a worker thread (decoding and
// scaling take a while) and served from the UI thread.
struct CardCoverTask {
    // Shared ownership keeps the covers alive for as long as the worker uses them.
    std::shared_ptr<const CardCovers> covers;
    std::filesystem::path source;
    int width;
};

// Runs in three steps: the task data is filled here, card_cover runs on a worker thread, and the
// first lambda serves the resulting path back on the main context this was called from. The task
// holds a reference on the request as its source object, so the request lives until that callback
// has run.
void serve_card_cover(WebKitURISchemeRequest* request, std::shared_ptr<const CardCovers> covers, std::filesystem::path source,
                      int width) {
    GTask* task = g_task_new(
        request, nullptr,
        [](GObject* owner, GAsyncResult* result, gpointer) {
            // Propagating the pointer passes ownership to this callback, which is why it deletes
            // the path. The worker reports no GError, so there is none to fetch.
            auto* served = static_cast<std::filesystem::path*>(g_task_propagate_pointer(G_TASK(result), nullptr));
            serve_file(WEBKIT_URI_SCHEME_REQUEST(owner), *served);
            delete served;
        },
        nullptr);
    g_task_set_task_data(task, new CardCoverTask{std::move(covers), std::move(source), width},
                         [](gpointer data) { delete static_cast<CardCoverTask*>(data); });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        const auto* work = static_cast<CardCoverTask*>(data);
        // The free function applies only if the result is never collected. The work data stays
        // owned by the task and is freed along with it.
        g_task_return_pointer(running, new std::filesystem::path(work->covers->card_cover(work->source, work->width)),
                              [](gpointer path) { delete static_cast<std::filesystem::path*>(path); });
    });
    // The running task keeps its own reference, so only the creator's is dropped.
    g_object_unref(task);
}

// Checks the method, then decodes the address, then lets the host resolve the path; each failure
// is answered on the spot. From there on only the resolved path is used, never the one from the
// address.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    std::string_view method = webkit_uri_scheme_request_get_http_method(request);
    if (method != "GET" && method != "HEAD") return answer_refusal(request, {405, "assets are only read"});
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    auto encoded = path_after(uri, asset_base);
    std::optional<std::string> path = encoded ? percent_decode(*encoded) : std::nullopt;
    if (!path) return answer_refusal(request, {400, "malformed asset address"});
    // Resolving must follow decoding: an escaped separator or dot would otherwise be judged in its
    // encoded form, not as the path that gets opened.
    auto resolved = host->assets.resolve(*path);
    if (!resolved) return answer_refusal(request, resolved.error());
    // The width is read from the address as sent, not from the decoded path. Without a width, or
    // without card covers on the host, the file is served in full size.
    if (auto width = card_width_of(uri); width && host->card_covers)
        return serve_card_cover(request, host->card_covers, std::move(*resolved), *width);
    serve_file(request, *resolved);
}

// Passes the request to the application's book handler, which may answer later and from another
// thread. If it drops the request, the page gets the 500 given here.
void serve_book(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (!host->books) return answer_refusal(request, {404, "no book is open"});
    // Copied into a string because the BookRequest may outlive this call. The path is computed
    // before the address is moved away.
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::string path = uri_path(uri);
    // No common headers are added, so an answer goes out with just the headers the handler sets.
    PendingRequest pending(request, {}, text_answer(500, "book resource ended without an answer"));
    host->books->handle(BookRequest{std::move(uri), std::move(path), std::move(pending)});
}

void serve_ipc(WebKitURISchemeRequest* request, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    // Registration passed a bare pointer; this recovers the shared ownership that
    // handle_ipc_request expects, so the host must itself be held by a shared_ptr.
    handle_ipc_request(host->shared_from_this(), request);
}

}  // namespace

// Connects the four schemes to their handlers. A scheme added later needs an entry in the list
// below as well as its own registration.
void register_schemes(const std::shared_ptr<WindowHost>& host) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(host->context);
    for (const char* scheme : {"lekta", "ipc", "asset", "book"}) {
        // Secure keeps these resources from being treated as mixed content; CORS-enabled lets the
        // page request a scheme other than its own, subject to the Access-Control-Allow-Origin
        // header of the answer.
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
    }
    // The host outlives the context: both live as long as the Application.
    webkit_web_context_register_uri_scheme(host->context, "lekta", serve_page, nullptr, nullptr);
    // These three handlers cast their data back to WindowHost, so the pointer passed must be
    // exactly that type. serve_page uses no host and gets null.
    webkit_web_context_register_uri_scheme(host->context, "asset", serve_asset, host.get(), nullptr);
    webkit_web_context_register_uri_scheme(host->context, "book", serve_book, host.get(), nullptr);
    webkit_web_context_register_uri_scheme(host->context, "ipc", serve_ipc, host.get(), nullptr);
}

}  // namespace lekta::webview
