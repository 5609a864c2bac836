// Files dragged from other programs onto the window become the page's drag-and-drop events
// ("enter", "leave", "drop" with absolute paths) instead of WebKit's own handling, which would
// hand the page File objects without paths or navigate to the file.

#include <nlohmann/json.hpp>

#include "webview/file_drop.hpp"
#include "webview/uri_parts.hpp"
#include "webview/window_host.hpp"

namespace lekta::webview {

// Keeps the order of the URIs; the result is empty when none of them names a local file.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const std::string& uri : uris)
        if (auto path = file_uri_to_path(uri)) paths.push_back(std::move(*path));
    return paths;
}

// A null `paths` leaves the member out, while an empty list is sent as []. File names may hold
// bytes that are not UTF-8; the replace handler substitutes them where dump would otherwise throw.
std::string drag_drop_payload(std::string_view type, const std::vector<std::string>* paths) {
    nlohmann::ordered_json payload;
    payload["type"] = type;
    if (paths) payload["paths"] = *paths;
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag of files from another program: WebKit keeps drags that start in the page.
bool is_file_drag(GdkDragContext* context) {
    // GTK returns a source widget only for drags that began inside this application.
    if (gtk_drag_get_source_widget(context)) return false;
    for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
        if (GDK_POINTER_TO_ATOM(target->data) == uri_list_atom()) return true;
    return false;
}

void send(WindowHost& host, std::string_view type, const std::vector<std::string>* paths = nullptr) {
    host.deliver_event(std::string(drag_drop_event), drag_drop_payload(type, paths));
}

// Motion arrives repeatedly during a drag, so drop_hovering limits "enter" to the first one.
// Returning TRUE ends the emission before WebKit's own handler runs.
gboolean on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!is_file_drag(context)) return FALSE;
    auto* host = static_cast<WindowHost*>(data);
    if (!host->drop_hovering) {
        host->drop_hovering = true;
        send(*host, "enter", nullptr);
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
    if (!is_file_drag(context)) return;
    // This signal has no return value to claim it with, so the emission is stopped by name to keep
    // it from WebKit.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK also sends a leave just before a drop: decide once the drop has had its turn.
    auto weak = static_cast<WindowHost*>(data)->weak_from_this();
    // If a drop follows, on_drop sets `dropping` before this idle callback runs, and no "leave" is
    // sent. The weak pointer lets the host go away meanwhile; the destroy function frees it in
    // either case.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer p) -> gboolean {
            auto* owned = static_cast<std::weak_ptr<WindowHost>*>(p);
            if (auto host = owned->lock(); host && host->drop_hovering && !host->dropping) {
                host->drop_hovering = false;
                send(*host, "leave");
            }
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<WindowHost>(std::move(weak)),
        +[](gpointer p) { delete static_cast<std::weak_ptr<WindowHost>*>(p); });
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    if (!is_file_drag(context)) return FALSE;
    // Set before the data is requested, because on_data_received ignores data that arrives with no
    // drop pending.
    static_cast<WindowHost*>(data)->dropping = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
}

void on_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
                      guint time, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    // Data that arrives without a pending drop was not requested by on_drop and is left to the
    // other handlers.
    if (!host->dropping || !is_file_drag(context)) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> uris;
    // Null when the selection holds no URIs; the drop is still finished and reported with an empty
    // list.
    if (gchar** list = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
        g_strfreev(list);
    }
    // The first flag reports success; the second, FALSE, tells the source not to delete its files.
    gtk_drag_finish(context, TRUE, FALSE, time);
    // Both flags are cleared before sending, so an idle callback still queued by on_leave finds
    // nothing hovering and sends no "leave" after the "drop".
    host->dropping = false;
    host->drop_hovering = false;
    auto paths = dropped_paths(uris);
    send(*host, "drop", &paths);
}

}  // namespace

// The handlers get a raw pointer and hold no reference, so the host must stay alive as long as the
// view can emit these signals.
void install_file_drop(const std::shared_ptr<WindowHost>& host) {
    WindowHost* raw = host.get();
    g_signal_connect(host->view, "drag-motion", G_CALLBACK(on_motion), raw);
    g_signal_connect(host->view, "drag-leave", G_CALLBACK(on_leave), raw);
    g_signal_connect(host->view, "drag-drop", G_CALLBACK(on_drop), raw);
    g_signal_connect(host->view, "drag-data-received", G_CALLBACK(on_data_received), raw);
}

}  // namespace lekta::webview
