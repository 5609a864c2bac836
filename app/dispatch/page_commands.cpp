/*
 * Passes page calls to the dispatcher and moves the responder into the callback, so an answer is
 * compressed on the thread that produced it.
 */
#include "app/dispatch/page_commands.hpp"

#include "app/dispatch/page_answer.hpp"

namespace lekta::app {

bool PageCommands::dispatch(webview::CommandCall call) {
    return dispatcher_->run(call.name, call.args_json,
                            [responder = std::move(call.responder)](CommandReply reply) {
                                responder.reply(answer_for_the_page(std::move(reply)));
                            });
}

}  // namespace lekta::app
