#pragma once

#include <memory>

#include "app/dispatch/dispatcher.hpp"
#include "webview/command.hpp"

namespace lekta::app {

// The page's commands: every call the window receives goes to the dispatcher, and its answer
// back through the call's responder (a large one compressed, see page_answer.hpp).
class PageCommands : public webview::CommandHandler {
  public:
    explicit PageCommands(std::shared_ptr<Dispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}

    bool dispatch(webview::CommandCall call) override;

  private:
    std::shared_ptr<Dispatcher> dispatcher_;
};

}  // namespace lekta::app
