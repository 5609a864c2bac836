#include "app/dispatch/dispatcher.hpp"

#include <exception>

#include "app/dispatch/blocking_pool.hpp"
#include "app/dispatch/book_read_queue.hpp"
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

bool Dispatcher::run(const std::string& name, std::string_view args_json, ReplyFn reply) {
    const CommandEntry* entry = table_->find(name);
    if (!entry) return false;
    auto args = CommandArgs::decode(name, args_json);
    if (!args) {
        // Arguments that do not read as one JSON object never reach the body.
        reply(error_reply(args.error()));
        return true;
    }
    CommandContext context{std::move(*args), state_, sync_};
    auto task = [table = table_, entry, context = std::move(context), reply = std::move(reply)] {
        reply(run_body(*entry, context));
    };
    switch (entry->runs_on) {
        case RunsOn::Spot:
            task();
            break;
        case RunsOn::Pool:
            BlockingPool::shared().submit(std::move(task));
            break;
        case RunsOn::BookReads:
            BookReadQueue::shared().submit(std::move(task));
            break;
    }
    return true;
}

}  // namespace lekta::app
