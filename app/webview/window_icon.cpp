/*
 * Decodes the window icon from the PNG compiled into the program's GResource; the caller owns the
 * returned pixbuf, which is null when the resource is absent or cannot be decoded.
 */
#include <gio/gio.h>

#include "webview/window_host.hpp"

extern "C" GResource* lekta_icons_get_resource(void);

namespace lekta::webview {

GdkPixbuf* make_window_icon() {
    GBytes* png = g_resource_lookup_data(lekta_icons_get_resource(), "/app/lekta/icons/32x32.png",
                                         G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!png) return nullptr;
    GInputStream* stream = g_memory_input_stream_new_from_bytes(png);
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    g_bytes_unref(png);
    return icon;
}

}  // namespace lekta::webview
