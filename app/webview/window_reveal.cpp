#include <memory>
#include <string>

#include "webview/start_marks.hpp"
#include "webview/window_host.hpp"

namespace lekta::webview {

namespace {

// The page's background colour (--bg) in the light and dark palettes.
constexpr const char* page_colour_light = "#ffffff";
constexpr const char* page_colour_dark = "#161918";

// Until the page paints, the window and the web view show the page's own background colour
// of the desktop's appearance: the window's own (a theme's grey) would show first otherwise.
void paint_page_colour(WindowHost& host) {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    const char* colour = dark ? page_colour_dark : page_colour_light;
    GdkRGBA rgba{};
    gdk_rgba_parse(&rgba, colour);
    webkit_web_view_set_background_color(host.view, &rgba);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = std::string("window { background-color: ") + colour + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(host.window)), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

}  // namespace

void show_window(const std::shared_ptr<WindowHost>& host) {
    if (!host->window) return;
    paint_page_colour(*host);
    g_signal_connect(host->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         if (event == WEBKIT_LOAD_COMMITTED) mark_start_step("page-committed");
                         if (event == WEBKIT_LOAD_FINISHED) mark_start_step("page-loaded");
                     }),
                     nullptr);
    // The first time the window is drawn: it reaches the screen then.
    gulong* drawn = new gulong(0);
    *drawn = g_signal_connect_data(
        host->window, "draw", G_CALLBACK(+[](GtkWidget* window, cairo_t*, gpointer data) -> gboolean {
            mark_start_step("window-drawn");
            g_signal_handler_disconnect(window, *static_cast<gulong*>(data));
            return FALSE;
        }),
        drawn, +[](gpointer data, GClosure*) { delete static_cast<gulong*>(data); }, G_CONNECT_AFTER);
    gtk_widget_show_all(GTK_WIDGET(host->window));
    mark_start_step("window-shown");
}

}  // namespace lekta::webview
