/*
 * Drives self-updating from the check through the install to the restart. Both commands go through
 * one preparing routine that leaves a downloaded release in the shared slot. An install takes the
 * release out of the slot first, so no two installers get the same copy. The slot's lock covers a
 * whole check but is released again before a command installs.
 */
#include "app/update/update_commands.hpp"

#include <cstdio>

#include "app/update/update_install.hpp"

namespace lekta::app {

std::expected<std::optional<UpdateInfo>, std::string> prepare_update(UpdateState& updates) {
    // Held across the network calls, so a second caller waits and then finds the release already
    // kept.
    auto kept = updates.ready.lock();
    if (!appimage_path()) {
        kept->reset();
        return std::nullopt;
    }
    auto updater = Updater::build(updates.settings, updates.running_version);
    if (!updater) return std::unexpected(updater.error());
    auto found = updater->check();
    if (!found) return std::unexpected(found.error());
    if (!*found) {
        kept->reset();
        return std::nullopt;
    }
    FoundUpdate& update = **found;
    // With 1.7.0 kept, finding 1.7.0 again skips the download. Finding 1.8.0 replaces the kept
    // release, but only after its own download has succeeded.
    if (!*kept || (*kept)->update.version != update.version) {
        auto package = updater->download(update);
        if (!package) return std::unexpected(package.error());
        *kept = KeptUpdate{std::move(update), std::move(*package)};
    }
    // Read from the slot, because `update` may have been moved from.
    return UpdateInfo{(*kept)->update.version, appimage_dir_writable()};
}

CommandReply check_update(UpdateState& updates) {
    auto prepared = prepare_update(updates);
    if (!prepared) return error_reply(prepared.error());
    if (!*prepared) return null_reply();
    JsonWriter out;
    out.begin_object()
        .key("version").string((*prepared)->version)
        .key("by_itself").boolean((*prepared)->by_itself)
        .end_object();
    return json_reply(out.take());
}

CommandReply install_update(UpdateState& updates, const CommandContext& context) {
    auto prepared = prepare_update(updates);
    if (!prepared) return error_reply(prepared.error());
    if (!*prepared) return error_reply("Lekta is up to date.");
    // This locks the slot again, which works only because the guard inside prepare_update is gone;
    // the mutex is not recursive.
    std::optional<KeptUpdate> taken = updates.ready.take();

    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // Held until the process is replaced: no command and no sync round touches the database
    // from the install on.
    auto library = (*state)->library_handle->lock();
    if (!library) return error_reply(library.error().text());

    // Someone else may have taken the update meanwhile; then the program only starts again.
    if (taken) {
        const auto appimage = appimage_path();
        if (!appimage) return error_reply("Lekta is up to date.");
        auto updater = Updater::build(updates.settings, updates.running_version);
        if (!updater) return error_reply(updater.error());
        if (auto installed = updater->install(taken->update, taken->package, *appimage); !installed)
            return error_reply(installed.error());
    }
    // The restart returns only on failure, so whatever text it gives is an error.
    return error_reply(updates.restart(updates.release_single_instance));
}

void install_update_on_exit(UpdateState& updates) {
    auto kept = updates.ready.try_lock();
    if (!kept) return;  // a check or an install is running
    std::optional<KeptUpdate> taken = std::exchange(**kept, std::nullopt);
    // A true result also means that APPIMAGE is set, which the dereference of appimage_path()
    // further down relies on.
    if (!taken || !appimage_dir_writable()) return;
    const auto report = [](const std::string& error) {
        std::fprintf(stderr, "the update was not installed: %s\n", error.c_str());
    };
    auto updater = Updater::build(updates.settings, updates.running_version);
    if (!updater) return report(updater.error());
    if (auto installed = updater->install(taken->update, taken->package, *appimage_path()); !installed)
        report(installed.error());
}

void register_update_commands(CommandTable& table, std::shared_ptr<UpdateState> updates) {
    // Each handler holds its own shared_ptr, so the state lives as long as the handlers do.
    table.add("check_update", RunsOn::Pool, [updates](const CommandContext&) { return check_update(*updates); });
    table.add("install_update", RunsOn::Pool,
              [updates](const CommandContext& context) { return install_update(*updates, context); });
}

}  // namespace lekta::app
