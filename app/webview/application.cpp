#include "webview/application.hpp"

#include <nlohmann/json.hpp>

#include "webview/content_security_policy.hpp"
#include "webview/navigation_policy.hpp"
#include "webview/start_marks.hpp"
#include "webview/storage_folders.hpp"
#include "webview/ui_thread.hpp"
#include "webview/window_config.hpp"
#include "webview/window_host.hpp"

namespace lekta::webview {

namespace {

// The web process's memory budget in MB, and the shares of it above which it lets go of memory.
// WebKit's own budget is the machine's memory up to 3 GB, so it starts to let go only above
// about 1 GB: the cards scrolled off a large shelf and their covers stay until the script
// engine happens to collect them. Above the first share the process drops what it keeps only to
// be faster (caches of fonts, styles and images); above the second it lets go of more, at some
// cost in speed. It never ends the page.
constexpr guint web_process_memory_mb = 1000;
constexpr double web_process_release_share = 0.3;
constexpr double web_process_urgent_share = 0.5;
// How often, in seconds, it looks at its memory (WebKit's default is 30).
constexpr double web_process_memory_poll_seconds = 5;

WebKitMemoryPressureSettings* web_process_memory() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, web_process_memory_mb);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, web_process_release_share);
    webkit_memory_pressure_settings_set_strict_threshold(settings, web_process_urgent_share);
    webkit_memory_pressure_settings_set_poll_interval(settings, web_process_memory_poll_seconds);
    return settings;
}

WebKitWebContext* make_context(const StorageFolders& storage) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", storage.data.c_str(), "base-cache-directory", storage.cache.c_str(), nullptr);
    WebKitMemoryPressureSettings* memory = web_process_memory();
    auto* context = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    g_object_unref(data);
    // The page is the program's one document: images and answers it no longer shows (covers of
    // cards scrolled away, earlier listings) are dropped from the web process's memory at once
    // rather than kept for another page to reuse.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

// WebKitWebDriver starts the program with --automation and asks the session for a view to
// drive: it gets the window's own.
void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, window_title);
    webkit_application_info_set_version(info, LEKTA_VERSION_MAJOR, LEKTA_VERSION_MINOR, LEKTA_VERSION_MICRO);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                         return static_cast<WindowHost*>(d)->view;
                     }),
                     data);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        host->last_press = PointerPress{true, false, event->button, static_cast<gint>(event->x_root),
                                        static_cast<gint>(event->y_root), event->time};
    }
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* host = static_cast<WindowHost*>(data);
    if (event->button == host->last_press.button) host->last_press.released = true;
    return FALSE;
}

#ifdef LEKTA_DEV_PAGE
// The development server does not send our policy: the page gets it as a meta element.
void add_development_policy(WebKitWebView* view) {
    std::string script = "(() => { const root = document.documentElement; if (!root) return;"
                         " const meta = document.createElement('meta');"
                         " meta.httpEquiv = 'Content-Security-Policy'; meta.content = " +
                         nlohmann::json(development_policy()).dump() + "; root.prepend(meta); })();";
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user_script);
    webkit_user_script_unref(user_script);
}
#endif

void build_window(WindowHost& host) {
    host.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(host.window, window_title);
    gtk_window_set_default_size(host.window, window_width, window_height);
    GdkGeometry hints{};
    hints.min_width = window_min_width;
    hints.min_height = window_min_height;
    gtk_window_set_geometry_hints(host.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(host.window, TRUE);
    gtk_window_set_decorated(host.window, TRUE);
    if (GdkPixbuf* icon = make_window_icon()) {
        gtk_window_set_icon(host.window, icon);
        g_object_unref(icon);
    }

    host.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", host.context,
                                             "is-controlled-by-automation", host.automation, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(host.view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
#ifdef LEKTA_DEV_PAGE
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    add_development_policy(host.view);
#endif
    gtk_container_add(GTK_CONTAINER(host.window), GTK_WIDGET(host.view));
    gtk_widget_grab_focus(GTK_WIDGET(host.view));
}

}  // namespace

void WindowHost::evaluate(const std::string& script) {
    if (!view) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WindowHost::deliver_event(const std::string& name, const std::string& payload_json) {
    // Both parts are JSON texts, so neither can break out of the call.
    std::string quoted_name = nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    evaluate(std::string("(() => { const r = ") + page_event_registry + "; if (r) r.emit(" + quoted_name + ", " +
             payload_json + "); })();");
}

ApplicationOptions options_from_arguments(int argc, char** argv) {
    ApplicationOptions options;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--automation") options.automation = true;
    return options;
}

WebviewResult<std::unique_ptr<Application>> Application::create(ApplicationOptions options) {
    g_set_prgname("lekta");
    g_set_application_name(window_title);
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(WebviewError{500, "cannot open the display"});
    mark_start_step("gtk-initialised");

    auto host = std::make_shared<WindowHost>();
    host->automation = options.automation;
    const StorageFolders folders = webview_storage_folders();
    host->context = make_context(folders);
    host->card_covers = std::make_shared<const CardCovers>(folders.card_covers);
    register_schemes(host);
    if (host->automation) {
        webkit_web_context_set_automation_allowed(host->context, TRUE);
        g_signal_connect(host->context, "automation-started", G_CALLBACK(on_automation_started), host.get());
    }
    build_window(*host);
    install_navigation_policy(*host);
    install_file_drop(host);
    g_signal_connect(host->view, "button-press-event", G_CALLBACK(on_button_press), host.get());
    g_signal_connect(host->view, "button-release-event", G_CALLBACK(on_button_release), host.get());
    host->dialogs = make_native_dialogs();
    g_signal_connect(host->window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* h = static_cast<WindowHost*>(data);
                         h->window = nullptr;
                         h->view = nullptr;
                         if (h->running) gtk_main_quit();
                     }),
                     host.get());
    return std::unique_ptr<Application>(new Application(std::move(host)));
}

Application::Application(std::shared_ptr<WindowHost> host) : host_(std::move(host)) {}

Application::~Application() {
    if (host_->window) gtk_widget_destroy(GTK_WIDGET(host_->window));
    if (host_->context) g_object_unref(host_->context);
}

void Application::on_ready(std::function<void(Application&)> hook) { ready_hooks_.push_back(std::move(hook)); }

void Application::set_command_handler(std::shared_ptr<CommandHandler> handler) { host_->commands = std::move(handler); }

std::shared_ptr<CommandHandler> Application::command_handler() const { return host_->commands; }

void Application::register_book_scheme(std::shared_ptr<BookSchemeHandler> handler) {
    host_->books = std::move(handler);
}

void Application::set_dialogs(std::shared_ptr<Dialogs> dialogs) { host_->dialogs = std::move(dialogs); }

WebviewResult<void> Application::add_asset_root(const std::filesystem::path& folder) {
    return host_->assets.allow(folder);
}

void Application::emit(std::string name, std::string payload_json) {
    if (!nlohmann::json::accept(payload_json)) {
        g_warning("event %s not sent: its payload is not JSON", name.c_str());
        return;
    }
    post_to_ui([weak = std::weak_ptr<WindowHost>(host_), name = std::move(name),
                payload = std::move(payload_json)] {
        if (auto host = weak.lock()) host->deliver_event(name, payload);
    });
}

void Application::present() {
    post_to_ui([weak = std::weak_ptr<WindowHost>(host_)] {
        auto host = weak.lock();
        if (!host || !host->window) return;
        gtk_window_deiconify(host->window);
        gtk_window_present(host->window);
    });
}

void Application::quit() {
    post_to_ui([weak = std::weak_ptr<WindowHost>(host_)] {
        if (auto host = weak.lock(); host && host->running) gtk_main_quit();
    });
}

int Application::run() {
    post_to_ui([this] {
        // The page is asked for first, so that its web process starts while the window shows
        // and the hooks run. None of its requests is served before they are done: both happen
        // on this thread.
        if (host_->view) webkit_web_view_load_uri(host_->view, std::string(page_address()).c_str());
        mark_start_step("page-requested");
        show_window(host_);
        for (auto& hook : ready_hooks_) hook(*this);
    });
    host_->running = true;
    gtk_main();
    host_->running = false;
    return 0;
}

GtkWindow* Application::window() const { return host_->window; }

}  // namespace lekta::webview
