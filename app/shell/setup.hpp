#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/dispatch/app_state.hpp"
#include "app/dispatch/sync_state.hpp"

namespace lekta::app {

// What setup has prepared for the commands.
struct ManagedState {
    std::shared_ptr<Sync> sync;
    std::shared_ptr<AppState> state;
};

// What setup needs of the window it runs for.
struct SetupHost {
    // Lets the asset: scheme serve a folder and everything below it; gives the error text.
    std::function<std::expected<void, std::string>(const std::filesystem::path&)> add_asset_root;
    std::shared_ptr<EventSink> events;
    // The package's resource folder (holding plugins/), if it can be told.
    std::optional<std::filesystem::path> resource_folder;
};

// Prepares the library folder, its database, the metadata source and the managed state. A
// folder or database failure ends it with the error's text ("io error: ...",
// "database error: ..."); later steps degrade instead.
std::expected<ManagedState, std::string> setup_app(const SetupHost& host);

// The folder of the running executable.
std::optional<std::filesystem::path> executable_folder();

// The program's resource folder (the one holding plugins/): `<prefix>/share/lekta` when the
// executable stands in `<prefix>/bin` of an installed program, `$APPDIR/usr/share/lekta` inside
// an AppImage, the source tree for a program run from its build tree, else the executable's own
// folder.
std::optional<std::filesystem::path> resource_folder();

}  // namespace lekta::app
