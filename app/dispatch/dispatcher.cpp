#include "app/dispatch/dispatcher.hpp"

#include <exception>

#include "app/dispatch/blocking_pool.hpp"
#include "core/base/c_locale.hpp"

namespace lekta::app {

Dispatcher::Dispatcher(std::shared_ptr<const CommandTable> table) : table_(std::move(table)) {}

void Dispatcher::manage(std::shared_ptr<AppState> state) { state_ = std::move(state); }
void Dispatcher::manage(std::shared_ptr<Sync> sync) { sync_ = std::move(sync); }

namespace {

// A body that ends abnormally fails its command with this text instead of an answer.
CommandReply run_body(const CommandEntry& entry, const CommandContext& context) {
    // On the UI thread too, error texts are built in English for the page to translate.
    CLocaleScope english_texts;
    try {
        return entry.body(context);
    } catch (const std::exception& e) {
        return error_reply("the command " + context.args.command() + " failed: " + e.what());
    } catch (...) {
        return error_reply("the command " + context.args.command() + " failed");
    }
}

}  // namespace

bool Dispatcher::dispatch(webview::CommandCall call) {
    return run(call.name, call.args_json,
               [responder = std::move(call.responder)](CommandReply reply) { responder.reply(std::move(reply)); });
}

bool Dispatcher::run(const std::string& name, std::string_view args_json, ReplyFn reply) {
    const CommandEntry* entry = table_->find(name);
    if (!entry) return false;
    CommandContext context{CommandArgs::from_text(name, args_json), state_, sync_};
    if (entry->runs_on == RunsOn::Spot) {
        reply(run_body(*entry, context));
        return true;
    }
    BlockingPool::shared().submit(
        [table = table_, entry, context = std::move(context), reply = std::move(reply)] {
            reply(run_body(*entry, context));
        });
    return true;
}

}  // namespace lekta::app
