/*
 * Stores commands by name, gives their bodies access to the managed state and builds their
 * replies. The state getters turn a missing state into an error text, so a body can return it
 * through error_reply instead of using a null pointer.
 */
#include "app/dispatch/command_table.hpp"

#include "core/base/unicode.hpp"
#include "core/sync/sync_clock.hpp"

namespace lekta::app {

std::string state_not_managed_text(std::string_view key, std::string_view command) {
    return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
           "`. You must call `.manage()` before using this command";
}

// The pointer is borrowed from the context's shared pointer; a body must not keep it beyond the
// context.
std::expected<AppState*, std::string> CommandContext::app_state() const {
    if (!state) return std::unexpected(state_not_managed_text("state", args.command()));
    return state.get();
}

std::expected<Sync*, std::string> CommandContext::sync_state() const {
    if (!sync) return std::unexpected(state_not_managed_text("sync", args.command()));
    return sync.get();
}

std::int64_t CommandContext::sync_clock_now() const {
    return sync ? read_sync_clock(sync->clock_offset()) : system_clock_millis();
}

void CommandTable::add(std::string name, RunsOn runs_on, CommandBody body) {
    // Adding a name again replaces the earlier command.
    entries_.insert_or_assign(std::move(name), CommandEntry{runs_on, std::move(body)});
}

const CommandEntry* CommandTable::find(std::string_view name) const {
    // Names outside 5 to 23 bytes are turned away before a string is built for the lookup. A
    // command added with a shorter or longer name would not be found until these bounds are
    // widened.
    if (name.size() < 5 || name.size() > 23) return nullptr;
    auto it = entries_.find(std::string(name));
    return it == entries_.end() ? nullptr : &it->second;
}

// The text goes out as it stands, so it must already be complete JSON.
CommandReply json_reply(std::string json) { return webview::JsonReply{std::move(json)}; }
CommandReply null_reply() { return webview::JsonReply{"null"}; }
CommandReply error_reply(std::string text) {
    // Error texts may quote input (names, paths, the bytes a reader stopped at); the page
    // reads them as UTF-8, so whatever is not becomes U+FFFD here.
    if (!is_valid_utf8(text)) text = lossy_utf8(text);
    return webview::ErrorReply{std::move(text)};
}

}  // namespace lekta::app
