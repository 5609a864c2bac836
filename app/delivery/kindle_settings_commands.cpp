#include "app/delivery/kindle_settings_commands.hpp"

#include "app/dispatch/with_library.hpp"
#include "core/delivery/kindle_settings.hpp"

namespace lekta::app {

namespace {

CommandReply kindle_settings(const CommandContext& context) {
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto folder = settings_folder(**state, context.sync.get());
    if (!folder) return error_reply(folder.error());
    // Read without the lock: the file has no lock of its own.
    return reply_with(read_kindle_settings(*folder), write_kindle_settings_object);
}

// Remembers which drive is the user's e-reader; the rest of the settings stays as it is. The
// lock is held from the read to the write, so no other change comes between them.
CommandReply remember_reader_drive(const CommandContext& context) {
    auto name = context.args.text("name");
    if (!name) return error_reply(name.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    return reply_null_or_error(
        with_library(**state, context.sync.get(), [&](Library& library) -> std::expected<void, std::string> {
            if (!library.folder) return std::unexpected(std::string(kNoSettingsFolderText));
            auto settings = read_kindle_settings(*library.folder);
            if (!settings) return std::unexpected(std::move(settings.error()));
            settings->drive = std::move(*name);
            return write_kindle_settings(*library.folder, *settings);
        }));
}

}  // namespace

std::expected<std::filesystem::path, std::string> settings_folder(AppState& state, Sync* sync) {
    return with_library(state, sync, [](Library& library) -> std::expected<std::filesystem::path, std::string> {
        if (!library.folder) return std::unexpected(std::string(kNoSettingsFolderText));
        return *library.folder;
    });
}

void register_kindle_settings_commands(CommandTable& table) {
    table.add("kindle_settings", RunsOn::Pool, kindle_settings);
    table.add("remember_reader_drive", RunsOn::Pool, remember_reader_drive);
}

}  // namespace lekta::app
