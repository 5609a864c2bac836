#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatch/command_table.hpp"
#include "app/update/update_ready.hpp"
#include "app/update/update_restart.hpp"
#include "app/update/updater.hpp"

namespace lekta::app {

// Starts the new version in place of this process after an install; returns only on failure,
// with the reason.
using RestartFunction = std::function<std::string(const std::function<void()>& release_single_instance)>;

// The managed state of self-updating: where releases come from, the slot for a downloaded
// release, and how the program starts again.
struct UpdateState {
    UpdaterSettings settings = UpdaterSettings::configured();
    std::string running_version = LEKTA_VERSION;
    ReadyUpdate ready;
    // Gives up the single-instance bus name before a restart; set by the shell before the
    // event loop runs.
    std::function<void()> release_single_instance;
    RestartFunction restart = restart_appimage;
};

// What `check_update` answers when a newer release is ready: {"version", "by_itself"}.
struct UpdateInfo {
    std::string version;
    // The AppImage's folder is writable, so closing the program installs the update too.
    bool by_itself = false;
};

// The routine shared by both commands: with the slot locked throughout, checks for a newer
// release and downloads and verifies it unless the same version is already kept. Nothing
// (and no request) without `APPIMAGE`; nothing when no newer release exists, which also
// forgets a kept one. An error leaves the kept update as it was.
std::expected<std::optional<UpdateInfo>, std::string> prepare_update(UpdateState& updates);

// check_update: null, {"version", "by_itself"}, or the error text.
CommandReply check_update(UpdateState& updates);
// install_update: installs the kept update and starts the program again, holding the library
// lock from the install until the process is replaced. Answers only on failure; with nothing
// to install, "Lekta is up to date.".
CommandReply install_update(UpdateState& updates, const CommandContext& context);

// For the end of the event loop: installs a kept update when the AppImage can replace itself,
// without waiting for a check that is still running. A failure is written to stderr as
// "the update was not installed: {error}".
void install_update_on_exit(UpdateState& updates);

// check_update and install_update, both run as tasks on the blocking pool.
void register_update_commands(CommandTable& table, std::shared_ptr<UpdateState> updates);

}  // namespace lekta::app
