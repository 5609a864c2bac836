#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <mutex>
#include <string>

#include "webview/asset_scope.hpp"
#include "webview/book_scheme.hpp"
#include "webview/card_covers.hpp"
#include "webview/command.hpp"
#include "webview/dialogs.hpp"

namespace lekta::webview {

// The last left-button press on the web view, which a drag region's start_dragging moves the
// window with.
struct PointerPress {
    bool valid = false;
    bool released = false;
    guint button = 0;
    gint root_x = 0;
    gint root_y = 0;
    guint32 time = 0;
};

// Everything the window `main` is made of. Owned by the Application; the GTK and WebKit
// members are touched on the UI thread only.
struct WindowHost : std::enable_shared_from_this<WindowHost> {
    bool automation = false;
    WebKitWebContext* context = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool running = false;  // inside gtk_main

    AssetScope assets;
    // Card-sized copies of covers, for asset: addresses that ask for one ("?card=240").
    std::shared_ptr<const CardCovers> card_covers;
    PointerPress last_press;
    bool drop_hovering = false;
    bool dropping = false;

    // Set by the application before or after the page loads; read on the UI thread.
    std::shared_ptr<CommandHandler> commands;
    std::shared_ptr<BookSchemeHandler> books;
    std::shared_ptr<Dialogs> dialogs;

    // Runs `script` in the page (UI thread only; dropped when there is no view).
    void evaluate(const std::string& script);

    // Sends the event `name` with `payload_json` to the page's listeners (UI thread only).
    void deliver_event(const std::string& name, const std::string& payload_json);
};

// The page's event registry, as native/index.ts installs it.
inline constexpr const char* page_event_registry = "window.__lekta_native";

// Registers the lekta:, ipc:, asset: and book: schemes on the host's context.
void register_schemes(const std::shared_ptr<WindowHost>& host);

// Answers one ipc: request: a framework command or one of the application's.
void handle_ipc_request(const std::shared_ptr<WindowHost>& host, WebKitURISchemeRequest* request);

// Locks navigation to the page and refuses new windows and permission requests.
void install_navigation_policy(WindowHost& host);

// Turns files dropped on the web view into the page's drag-and-drop events.
void install_file_drop(const std::shared_ptr<WindowHost>& host);

// Shows the window at once, in the page's background colour until the page paints over it.
void show_window(const std::shared_ptr<WindowHost>& host);

// The window icon (32 x 32 RGBA).
GdkPixbuf* make_window_icon();

}  // namespace lekta::webview
