#include "webview/navigation_policy.hpp"

#include <string>

#include "webview/ipc_request.hpp"
#include "webview/window_host.hpp"

namespace lekta::webview {

std::string_view page_address() {
#ifdef LEKTA_DEV_PAGE
    return "http://localhost:1420/";
#else
    return "lekta://localhost/";
#endif
}

bool navigation_allowed(std::string_view uri) {
    if (uri.starts_with(page_address())) return true;
    if (uri == "about:blank" || uri == "about:srcdoc") return true;
    if (uri.starts_with("book://")) return true;
    std::string own_blobs = "blob:" + std::string(page_origin()) + "/";
    return uri.starts_with(own_blobs);
}

bool top_level_allowed(std::string_view uri) { return uri.starts_with(page_address()); }

namespace {

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri && navigation_allowed(uri)) webkit_policy_decision_use(decision);
        else webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // The main frame's own document comes only from the page (a book: image opened as a
        // document is a frame's business); what cannot be shown is never downloaded either.
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        const bool top_level = webkit_response_policy_decision_is_main_frame_main_resource(response);
        if ((!top_level || (uri && top_level_allowed(uri))) && webkit_response_policy_decision_is_mime_type_supported(response))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// Navigation decisions do not tell the main frame from the others, so the main frame is
// watched as it loads: a load elsewhere (about:blank has no response to refuse) is stopped
// before it replaces the page, or, when it got that far, undone by loading the page again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_COMMITTED) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (!uri || top_level_allowed(uri)) return;
    if (event == WEBKIT_LOAD_STARTED) webkit_web_view_stop_loading(view);
    else webkit_web_view_load_uri(view, std::string(page_address()).c_str());
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace

void install_navigation_policy(WindowHost& host) {
    g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(host.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(host.view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(host.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace lekta::webview
