#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "webview/book_scheme.hpp"
#include "webview/command.hpp"
#include "webview/dialogs.hpp"
#include "webview/error.hpp"

typedef struct _GtkWindow GtkWindow;

namespace lekta::webview {

struct WindowHost;

struct ApplicationOptions {
    // Lets WebKitWebDriver drive the window (tests only).
    bool automation = false;
};

// The options the command line asks for ("--automation"); other arguments are ignored.
ApplicationOptions options_from_arguments(int argc, char** argv);

// The window `main` and its web view showing the packed page. Create it, register what the
// application serves, then run it. Every member may be called before or after `run` starts;
// those marked "any thread" may be called from any thread, the rest on the UI thread only.
class Application {
public:
    // Initialises GTK and builds the window, its web context and schemes; the page is loaded
    // by `run`. Fails when there is no display.
    static WebviewResult<std::unique_ptr<Application>> create(ApplicationOptions options);

    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs once the main loop runs, while the page's web process starts and before any request
    // of the page is served (hooks run in the order added).
    void on_ready(std::function<void(Application&)> hook);

    // Receives every command of the page that is not a framework command.
    void set_command_handler(std::shared_ptr<CommandHandler> handler);
    std::shared_ptr<CommandHandler> command_handler() const;

    // Answers the book: scheme (which is registered from the start and answers 404 until then).
    void register_book_scheme(std::shared_ptr<BookSchemeHandler> handler);

    // Replaces the native file choosers (tests).
    void set_dialogs(std::shared_ptr<Dialogs> dialogs);

    // Lets the asset: scheme serve `folder` and everything below it. Any thread.
    WebviewResult<void> add_asset_root(const std::filesystem::path& folder);

    // Sends the event `name` with the JSON text `payload_json` to the page's listeners, in
    // order with command answers. Invalid JSON is not sent. Any thread.
    void emit(std::string name, std::string payload_json);

    // Un-minimises the window and gives it the focus. Any thread.
    void present();

    // Ends the main loop: `run` returns. Any thread.
    void quit();

    // Shows the window, loads the page and runs the main loop until the window is closed or
    // `quit` is called; returns the exit status (0).
    int run();

    GtkWindow* window() const;

private:
    explicit Application(std::shared_ptr<WindowHost> host);

    std::shared_ptr<WindowHost> host_;
    std::vector<std::function<void(Application&)>> ready_hooks_;
};

}  // namespace lekta::webview
