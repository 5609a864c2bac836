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
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        // What cannot be shown is never downloaded either.
        if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
            webkit_policy_decision_use(decision);
        else
            webkit_policy_decision_ignore(decision);
        return TRUE;
    default:
        return FALSE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

}  // namespace

void install_navigation_policy(WindowHost& host) {
    g_signal_connect(host.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(host.view, "create", G_CALLBACK(on_create), nullptr);
    g_signal_connect(host.view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace lekta::webview
