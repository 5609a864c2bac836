#include "app/backup/backup_commands.hpp"

#include "app/dispatch/progress_events.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/backup/backup_plan.hpp"
#include "core/backup/backup_writer.hpp"
#include "core/delivery/kindle_settings.hpp"

namespace lekta::app {

namespace {

// The settings section: the delivery settings as "kindle.json" holds them (the mail password
// is never part of them). Settings that cannot be read go in as the defaults, unreported.
nlohmann::json settings_section(const std::filesystem::path& folder) {
    const KindleSettings settings = read_kindle_settings(folder).value_or(KindleSettings{});
    return nlohmann::json{{"kindle", nlohmann::json::parse(serialize_kindle_settings(settings))}};
}

CommandReply back_up_library(const CommandContext& context) {
    auto dest = context.args.text("dest");
    if (!dest) return error_reply(dest.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // Everything from the library in one locked read; the copying runs without the lock.
    auto plan = with_library(**state, context.sync.get(), [](Library& library) -> std::expected<BackupPlan, std::string> {
        if (!library.folder) return std::unexpected(std::string(kNoSettingsFolderText));
        auto planned = plan_backup(library, settings_section(*library.folder));
        if (!planned) return std::unexpected(core_error_to_string(planned.error()));
        return std::move(*planned);
    });
    if (!plan) return error_reply(plan.error());
    EventSink* events = (*state)->events.get();
    auto report = write_backup_archive(std::move(*plan), std::filesystem::path(*dest),
                                       [events](std::uint64_t done, std::uint64_t total) {
                                           emit_progress(events, kBackupProgressEvent, done, total);
                                       });
    if (!report) return error_reply(core_error_to_string(report.error()));
    JsonWriter out;
    out.begin_object();
    out.key("books").unsigned_integer(report->books);
    out.key("bytes").unsigned_integer(report->bytes);
    out.key("problems").string_array(report->problems);
    out.end_object();
    return json_reply(out.take());
}

}  // namespace

void register_backup_commands(CommandTable& table) { table.add("back_up_library", RunsOn::Pool, back_up_library); }

}  // namespace lekta::app
