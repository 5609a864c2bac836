#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/dispatch/app_state.hpp"
#include "app/dispatch/command_args.hpp"
#include "app/dispatch/sync_state.hpp"
#include "core/base/json_writer.hpp"
#include "webview/command.hpp"

namespace lekta::app {

using webview::CommandReply;

// What a command sees: its arguments and the managed state (either may be missing before
// setup has registered it).
struct CommandContext {
    CommandArgs args;
    std::shared_ptr<AppState> state;
    std::shared_ptr<Sync> sync;

    // The managed state, or the text for a command that needs it before it is registered.
    std::expected<AppState*, std::string> app_state() const;
    std::expected<Sync*, std::string> sync_state() const;
    // The sync clock now (the system clock without sync state): stamps of the library's own
    // changes, read before the body waits for the library.
    std::int64_t sync_clock_now() const;
};

// Where a command runs: answered at once on the UI thread, as a task on the blocking pool, or
// in the queue of book reads (BookReadQueue), which runs a fixed number at a time.
enum class RunsOn { Spot, Pool, BookReads };

using CommandBody = std::function<CommandReply(const CommandContext&)>;

struct CommandEntry {
    RunsOn runs_on;
    CommandBody body;
};

// The application's commands by name; names are compared byte for byte.
class CommandTable {
public:
    void add(std::string name, RunsOn runs_on, CommandBody body);
    const CommandEntry* find(std::string_view name) const;

private:
    std::unordered_map<std::string, CommandEntry> entries_;
};

// The text for managed state asked for before it was registered.
std::string state_not_managed_text(std::string_view key, std::string_view command);

// Answer helpers.
CommandReply json_reply(std::string json);
CommandReply null_reply();
CommandReply error_reply(std::string text);
// A value, or its error text as the answer; `write` writes the value with the JSON writer.
template <typename T, typename Write>
CommandReply reply_with(const std::expected<T, std::string>& result, Write write) {
    if (!result) return error_reply(result.error());
    JsonWriter writer;
    write(writer, *result);
    return json_reply(writer.take());
}
inline CommandReply reply_null_or_error(const std::expected<void, std::string>& result) {
    return result ? null_reply() : error_reply(result.error());
}

}  // namespace lekta::app
