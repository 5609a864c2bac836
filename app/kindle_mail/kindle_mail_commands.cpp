/*
 * Answers the page's two Kindle commands. Each handler reads its arguments, gets the app state and
 * calls a blocking function, and the first failure becomes the error reply. Sending runs in two
 * stages: the book and settings are loaded first, then delivered from those copies.
 */
#include "app/kindle_mail/kindle_mail_commands.hpp"

#include "app/delivery/kindle_settings_commands.hpp"
#include "app/kindle_mail/kindle_mail_delivery.hpp"
#include "app/kindle_mail/kindle_settings_save.hpp"

namespace lekta::app {

namespace {

// Sends one book by the method of the settings; answers null, or the note of a copy written
// without the user's edits.
CommandReply email_to_kindle(const CommandContext& context) {
    auto id = context.args.integer("id");
    if (!id) return error_reply(id.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto loaded = email_to_kindle_blocking(**state, context.sync.get(), *id);
    if (!loaded) return error_reply(loaded.error());
    // These names refer into `loaded`, which therefore has to live until the delivery below is
    // done.
    const auto& [book, settings] = *loaded;
    // Method email without mail settings has to stop here, because deliver_to_kindle_blocking
    // would send such a book through the account server instead.
    if (settings.method == DeliveryMethod::app || (settings.method == DeliveryMethod::email && !settings.mail)) {
        return error_reply("Set up email under Kindle settings first.");
    }
    return reply_with(deliver_to_kindle_blocking(book, settings.lekta, settings.mail, settings.method),
                      [](JsonWriter& out, const std::optional<std::string>& note) { out.optional_string(note); });
}

// The settings and the password are read before the app state is asked for, so malformed arguments
// fail without reaching the library.
CommandReply save_kindle_settings(const CommandContext& context) {
    auto value = context.args.value("settings");
    if (!value) return error_reply(value.error());
    auto settings = kindle_settings_from_json(**value);
    if (!settings) return error_reply(context.args.invalid("settings", settings.error()));
    auto password = context.args.text("password");
    if (!password) return error_reply(password.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    auto folder = settings_folder(**state, context.sync.get());
    if (!folder) return error_reply(folder.error());
    return reply_null_or_error(save_kindle_settings_blocking(*folder, *settings, *password));
}

}  // namespace

// Both handlers block on files and network exchanges, so they are registered with RunsOn::Pool.
void register_kindle_mail_commands(CommandTable& table) {
    table.add("email_to_kindle", RunsOn::Pool, email_to_kindle);
    table.add("save_kindle_settings", RunsOn::Pool, save_kindle_settings);
}

}  // namespace lekta::app
