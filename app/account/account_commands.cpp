/*
 * Turns the page's account commands into calls of the account functions, and their results into
 * replies. A handler reads its arguments one after the other and replies with the first error it
 * meets, before the account function runs. A success becomes JSON or null. Connecting to a server
 * and signing out also wake the sync, once their own work has succeeded. The registration at the
 * end ties each handler to its name.
 */
#include "app/account/account_commands.hpp"

#include "app/account/account_logins.hpp"
#include "app/account/account_management.hpp"
#include "app/account/account_record.hpp"
#include "app/account/billing_page.hpp"
#include "app/account/connect_server.hpp"
#include "app/account/server_description.hpp"
#include "app/dispatch/with_library.hpp"

namespace lekta::app {

namespace {

CommandReply server_reply(const Server& server) { return json_reply(serialize_server(server)); }

// Unpacks two layers: a failure becomes an error reply, a success without an account becomes null,
// and only an account is written out. Null therefore means signed out and must not be treated as
// an error.
CommandReply account_reply(const std::expected<std::optional<Account>, std::string>& account) {
    if (!account) return error_reply(account.error());
    if (!*account) return null_reply();
    JsonWriter out;
    write_account(out, **account);
    return json_reply(out.take());
}

CommandReply server_command(const CommandContext&) { return server_reply(describe_server()); }

CommandReply connect_server_command(const CommandContext& context) {
    // A url left out is not an error here; the optional is handed on and connect_server decides
    // what it means.
    auto url = context.args.optional_text("url");
    if (!url) return error_reply(url.error());
    auto state = context.app_state();
    if (!state) return error_reply(state.error());
    // Borrowed from the context and possibly null, hence the test before wake().
    Sync* sync = context.sync.get();
    // The folder is returned by value, so connect_server runs after with_library has returned and
    // needs no reference into the library.
    auto folder = with_library(**state, sync, [](Library& library) -> std::expected<std::filesystem::path, std::string> {
        if (!library.folder) return std::unexpected("this library has no folder for settings");
        return *library.folder;
    });
    if (!folder) return error_reply(folder.error());
    auto chosen = connect_server(*folder, *url);
    if (!chosen) return error_reply(chosen.error());
    // Reached only when the choice succeeded; a failed one leaves the sync undisturbed.
    if (sync) sync->wake();
    return server_reply(*chosen);
}

CommandReply account_command(const CommandContext&) { return account_reply(fetch_account()); }

// Both arguments are read before the request, so a missing language means that no code is asked
// for.
CommandReply send_code_command(const CommandContext& context) {
    auto email = context.args.text("email");
    if (!email) return error_reply(email.error());
    auto language = context.args.text("language");
    if (!language) return error_reply(language.error());
    return reply_null_or_error(send_code(*email, *language));
}

CommandReply sign_in_command(const CommandContext& context) {
    auto email = context.args.text("email");
    if (!email) return error_reply(email.error());
    auto code = context.args.text("code");
    if (!code) return error_reply(code.error());
    return account_reply(sign_in(*email, *code));
}

CommandReply sign_in_with_password_command(const CommandContext& context) {
    auto email = context.args.text("email");
    if (!email) return error_reply(email.error());
    auto password = context.args.text("password");
    if (!password) return error_reply(password.error());
    return account_reply(sign_in_with_password(*email, *password));
}

CommandReply register_command(const CommandContext& context) {
    auto email = context.args.text("email");
    if (!email) return error_reply(email.error());
    auto password = context.args.text("password");
    if (!password) return error_reply(password.error());
    // The invite stays optional on its way to register_account, so one left out and an empty one
    // remain different.
    auto invite = context.args.optional_text("invite");
    if (!invite) return error_reply(invite.error());
    return account_reply(register_account(*email, *password, *invite));
}

CommandReply change_password_command(const CommandContext& context) {
    auto password = context.args.text("password");
    if (!password) return error_reply(password.error());
    // The page spells this argument "newPassword", while the request body built in change_password
    // spells it "new_password"; the two names are independent.
    auto new_password = context.args.text("newPassword");
    if (!new_password) return error_reply(new_password.error());
    return reply_null_or_error(change_password(*password, *new_password));
}

CommandReply sign_out_command(const CommandContext& context) {
    // Fails before the wake when the session could not be read or forgotten. A server that refuses
    // the logout does not count as a failure here.
    auto signed_out = log_out_remote();
    if (!signed_out) return error_reply(signed_out.error());
    if (context.sync) context.sync->wake();
    return null_reply();
}

CommandReply remove_device_command(const CommandContext& context) {
    auto id = context.args.text("id");
    if (!id) return error_reply(id.error());
    return reply_null_or_error(remove_device(*id));
}

CommandReply delete_account_command(const CommandContext&) { return reply_null_or_error(delete_account()); }

CommandReply open_billing_command(const CommandContext& context) {
    auto manage = context.args.boolean("manage");
    if (!manage) return error_reply(manage.error());
    return reply_null_or_error(open_billing(*manage));
}

}  // namespace

// The names are how a caller reaches a handler, so renaming one breaks its callers. All run on the
// pool because handlers such as sign_in_command block until the server has answered.
void register_account_commands(CommandTable& table) {
    table.add("server", RunsOn::Pool, server_command);
    table.add("connect_server", RunsOn::Pool, connect_server_command);
    table.add("account", RunsOn::Pool, account_command);
    table.add("send_code", RunsOn::Pool, send_code_command);
    table.add("sign_in", RunsOn::Pool, sign_in_command);
    table.add("sign_in_with_password", RunsOn::Pool, sign_in_with_password_command);
    table.add("register", RunsOn::Pool, register_command);
    table.add("change_password", RunsOn::Pool, change_password_command);
    table.add("sign_out", RunsOn::Pool, sign_out_command);
    table.add("remove_device", RunsOn::Pool, remove_device_command);
    table.add("delete_account", RunsOn::Pool, delete_account_command);
    table.add("open_billing", RunsOn::Pool, open_billing_command);
}

}  // namespace lekta::app
