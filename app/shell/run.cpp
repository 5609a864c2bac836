/*
 * Takes the program from its start to its end. It claims the single instance, builds the window,
 * and joins the dispatcher, the command table and the update state; the ready handler then runs
 * setup and hands the resulting sync and library state to the dispatcher. Plain pointers and
 * references to the window and the instance can be passed around because run never returns: its
 * locals live until the process ends.
 */
#include "app/shell/run.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/commands/book_scheme_handler.hpp"
#include "app/dispatch/blocking_pool.hpp"
#include "app/dispatch/with_library.hpp"
#include "app/delivery/mount_table.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/dispatch/page_commands.hpp"
#include "app/shell/setup.hpp"
#include "app/shell/single_instance.hpp"
#include "app/update/update_commands.hpp"
#include "core/base/heap_policy.hpp"
#include "core/library/kept_listing.hpp"
#include "webview/application.hpp"
#include "webview/start_marks.hpp"

namespace lekta::app {

namespace {

constexpr const char* kAppId = "app.lekta";

// _exit runs no destructors or exit handlers and does not flush stdio buffers itself, so both
// streams are flushed by hand first.
[[noreturn]] void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Work still running on other threads is abandoned, not joined.
    _exit(status);
}

[[noreturn]] void stop_with(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    end_process(101);
}

// Passes events raised through the sink on to the window. It keeps only a reference, so the
// application must outlive every holder of the sink.
class WindowEvents : public EventSink {
public:
    explicit WindowEvents(webview::Application& application) : application_(application) {}
    void emit(const std::string& name, const std::string& payload_json) override {
        application_.emit(name, payload_json);
    }

private:
    webview::Application& application_;
};

}  // namespace

void run(int argc, char** argv, const RunAdditions& additions) {
    webview::mark_start_step("main");
    // Before any thread starts.
    keep_freed_memory();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    std::vector<std::string> arguments(argv, argv + argc);
    // With an error code, a deleted working folder gives an empty text instead of an exception.
    std::error_code ec;
    std::string working_folder = std::filesystem::current_path(ec).string();

    // Filled once the window exists; a second start before that changes nothing.
    static webview::Application* window = nullptr;
    // The callback can use window without capturing it because it is static. It ignores both
    // values it is given: the running window is only brought forward.
    auto instance = SingleInstance::claim(kAppId, arguments, working_folder, [](auto, auto) {
        if (window) window->present();
    });
    if (!instance) stop_with("error while running Lekta: " + instance.error());
    // A second start ends here with success, before it builds a window or opens the library.
    if ((*instance)->role() == SingleInstance::Role::Second) end_process(0);
    webview::mark_start_step("single-instance-claimed");

    const auto options = webview::options_from_arguments(argc, argv);
    // Only a start driven by tests may read a test mount table.
    if (options.automation) allow_test_mount_table();
    auto application = webview::Application::create(options);
    if (!application) stop_with("error while running Lekta: " + application.error().text);
    webview::Application& app = **application;
    webview::mark_start_step("window-built");
    window = &app;

    auto updates = std::make_shared<UpdateState>();
    // A raw pointer is enough, since instance stays in this frame until the process ends. Through
    // it the update code can give up the claim while this process still runs.
    updates->release_single_instance = [single = instance->get()] { single->release(); };
    auto dispatcher = std::make_shared<Dispatcher>(std::make_shared<CommandTable>(build_command_table(updates)));
    app.set_command_handler(std::make_shared<PageCommands>(dispatcher));
    auto events = std::make_shared<WindowEvents>(app);

    // Must be registered before app.run(). A setup error in here ends the whole process, as there
    // is no caller to return it to.
    app.on_ready([dispatcher, events, wrap = additions.wrap_book_scheme](webview::Application& ready) {
        SetupHost host;
        host.add_asset_root = [&ready](const std::filesystem::path& folder) -> std::expected<void, std::string> {
            auto allowed = ready.add_asset_root(folder);
            if (!allowed) return std::unexpected(allowed.error().text);
            return {};
        };
        host.events = events;
        host.resource_folder = resource_folder();
        auto managed = setup_app(host);
        if (!managed)
            stop_with("Failed to setup app: error encountered during setup hook: " + managed.error());
        dispatcher->manage(managed->sync);
        dispatcher->manage(managed->state);
        // The library's books are read while the web process starts, so that the page's first
        // listing finds them kept.
        BlockingPool::shared().submit([state = managed->state, sync = managed->sync] {
            (void)with_library(*state, sync.get(), [](Library& library) { return current_listing(library); });
            webview::mark_start_step("books-read");
        });
        std::shared_ptr<webview::BookSchemeHandler> books = std::make_shared<BookResourceHandler>(managed->state);
        ready.register_book_scheme(wrap ? wrap(std::move(books)) : std::move(books));
        webview::mark_start_step("setup-done");
    });

    if (additions.install) additions.install(app);

    int status = app.run();
    // Has to stand between the event loop and end_process, since nothing after that call is
    // executed.
    install_update_on_exit(*updates);
    end_process(status);
}

}  // namespace lekta::app
