/*
 * Prepares what the commands rely on and finds the program's own files. setup_app works in a fixed
 * order: folders, database, clearing of old work, calibre bridge, sync task, managed state. The
 * library handle and the event sink go to both the sync task and the AppState, and the metadata
 * source moves into the AppState together with its reason for being unavailable, if any.
 */
#include "app/shell/setup.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/account/account_access.hpp"
#include "app/account/account_server.hpp"
#include "app/desktop/calibre_debug.hpp"
#include "app/shell/library_dir.hpp"
#include "app/sync/sync_task.hpp"
#include "core/library/library_leftovers.hpp"
#include "webview/start_marks.hpp"

namespace lekta::app {

std::optional<std::filesystem::path> executable_folder() {
    std::error_code ec;
    // /proc/self/exe is Linux's link to the running program, so the result does not depend on
    // argv[0] or the working folder.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self.parent_path();
}

std::optional<std::filesystem::path> resource_folder() {
    auto executable = executable_folder();
    if (!executable) return std::nullopt;
    std::error_code ec;
    // For /opt/x/bin/program, executable is /opt/x/bin and installed is /opt/x/share/lekta. Both
    // tests below must hold, so a bin folder without that share folder goes on to the next choice.
    const auto installed = executable->parent_path() / "share" / "lekta";
    if (executable->filename() == "bin" && std::filesystem::is_directory(installed, ec)) return installed;
    if (const char* appdir = std::getenv("APPDIR"); appdir && *appdir) {
        const auto bundled = std::filesystem::path(appdir) / "usr" / "share" / "lekta";
        if (std::filesystem::is_directory(bundled, ec)) return bundled;
    }
#if defined(LEKTA_BUILD_TREE) && defined(LEKTA_SOURCE_TREE)
    // A program run from its build tree finds the shipped files in the source tree.
    const auto relative = executable->lexically_relative(LEKTA_BUILD_TREE);
    // The relative path is empty when the two cannot be related and starts with .. when the
    // program's folder is outside the build tree. A folder inside it passes, and so does the build
    // tree itself, whose relative path is a single dot.
    if (!relative.empty() && *relative.begin() != "..") return std::filesystem::path(LEKTA_SOURCE_TREE);
#endif
    return executable;
}

namespace {

std::expected<void, std::string> create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(core_error_display(CoreError::io(ec)));
    return {};
}

}  // namespace

std::expected<ManagedState, std::string> setup_app(const SetupHost& host) {
    // What earlier runs left half-done is older than this; what is newer may be another
    // running process's work.
    const auto started = std::filesystem::file_time_type::clock::now();
    // A file-size limit then ends a write with an ordinary error (EFBIG) instead of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::filesystem::path folder = library_dir();
    // The page reads covers through asset:, and nothing else of the library folder (the
    // database, server.json, kindle.json, the books) is its business.
    if (host.add_asset_root) {
        if (auto allowed = host.add_asset_root(folder / "covers"); !allowed) return std::unexpected(allowed.error());
    }
    for (const char* name : {"books", "covers"})
        if (auto created = create_folder(folder / name); !created) return std::unexpected(created.error());

    auto library = open_library(folder);
    if (!library) return std::unexpected(core_error_display(library.error()));
    webview::mark_start_step("library-opened");

    {
        std::error_code ignored;
        // The borrowed folder does not outlast a run: it is deleted whole at each setup, and a
        // failure to delete it does not stop the start.
        std::filesystem::remove_all(library_dir() / "borrowed", ignored);
    }
    // An error of the sweep itself is printed and setup goes on; an empty outer value is passed
    // over silently.
    if (auto swept = (*library)->with([&](Library& open) { return sweep_library_leftovers(open, started); });
        swept && !*swept) {
        std::fprintf(stderr, "leftovers of interrupted work not cleared: %s\n",
                     core_error_display(swept->error()).c_str());
    }
    webview::mark_start_step("leftovers-swept");
    load_connected_server(folder);

    const auto calibre_debug = find_calibre_debug();
    webview::mark_start_step("calibre-found");
    plugin::MetadataSource source = plugin::load_calibre_bridge(folder, calibre_debug, host.resource_folder);
    webview::mark_start_step("metadata-source-loaded");
    // Not fatal: the reason travels on in the source, and the lookup commands and
    // metadata_sources_status answer with it.
    if (!source.available())
        std::fprintf(stderr, "metadata lookup unavailable: %s\n", source.unavailable_reason.c_str());

    ManagedState managed;
    managed.sync = std::make_shared<Sync>();
    // The sync task is given the library handle here, before the move into the AppState further
    // down gives *library away; the two must keep this order.
    start_sync_task(SyncContext{*library, managed.sync, host.events, current_account_access});
    webview::mark_start_step("sync-started");
    managed.state = std::make_shared<AppState>();
    managed.state->events = host.events;
    managed.state->metadata_source = std::move(source);
    managed.state->library_handle = std::move(*library);
    managed.state->started = started;
    return managed;
}

}  // namespace lekta::app
