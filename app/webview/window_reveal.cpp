#include <memory>

#include "webview/start_marks.hpp"
#include "webview/window_host.hpp"

namespace lekta::webview {

namespace {

// A page that has not loaded by then shows all the same.
constexpr guint reveal_fallback_ms = 3000;

// Until the page paints, the web view shows the page's own background colour of the desktop's
// appearance rather than black.
void paint_page_colour(WebKitWebView* view) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    GdkRGBA colour{};
    gdk_rgba_parse(&colour, dark ? "#161918" : "#ffffff");
    webkit_web_view_set_background_color(view, &colour);
}

void reveal(WindowHost& host) {
    if (host.window && !gtk_widget_get_visible(GTK_WIDGET(host.window))) {
        gtk_widget_show(GTK_WIDGET(host.window));
        mark_start_step("window-shown");
    }
}

}  // namespace

void reveal_window_when_loaded(const std::shared_ptr<WindowHost>& host) {
    paint_page_colour(host->view);
    gtk_widget_show(GTK_WIDGET(host->view));
    g_signal_connect(host->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_COMMITTED) mark_start_step("page-committed");
                         if (event == WEBKIT_LOAD_FINISHED) {
                             mark_start_step("page-loaded");
                             reveal(*static_cast<WindowHost*>(data));
                         }
                     }),
                     host.get());
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, reveal_fallback_ms,
        +[](gpointer data) -> gboolean {
            if (auto alive = static_cast<std::weak_ptr<WindowHost>*>(data)->lock()) reveal(*alive);
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<WindowHost>(host), +[](gpointer data) { delete static_cast<std::weak_ptr<WindowHost>*>(data); });
}

}  // namespace lekta::webview
