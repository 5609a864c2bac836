/*
 * Gives the end-to-end tests commands, file dialogs and one book address with fixed, predictable
 * answers. install_test_commands puts a command handler in front of the application's own and
 * shares one ScriptedDialogs between the two sides: the application asks it for paths, and the
 * command set_dialog_answer decides what it says. Requests that the tests do not claim are passed
 * on to the wrapped handlers, so the rest of the program behaves as usual. Some answers come from
 * detached threads, which own all they use.
 */
#include "lekta_test/test_commands.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

namespace lekta::app {

namespace {

using nlohmann::json;

// File dialogs that answer what the test last asked for, without showing anything.
class ScriptedDialogs final : public webview::Dialogs {
public:
    // The answer stays for all later dialogs until it is replaced. No value, which is also the
    // state at the start, means that the user cancelled.
    void set_answer(std::optional<std::vector<std::string>> paths) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(paths);
    }

    void open(GtkWindow*, const webview::OpenDialogOptions&,
              std::function<void(std::vector<std::string>)> done) override {
        // done runs before open returns. current() has copied the answer and released the mutex by
        // then, so the callback may set a new answer without a deadlock.
        done(current().value_or(std::vector<std::string>{}));
    }

    void save(GtkWindow*, const webview::SaveDialogOptions& options,
              std::function<void(std::optional<std::string>)> done) override {
        auto paths = current();
        if (!paths || paths->empty()) return done(std::nullopt);
        // Only the first path counts, and the suggested path is added so that a test can see it:
        // "/tmp/a" with the default "b.epub" answers "/tmp/a|b.epub". An empty list counts as
        // cancelled, like no answer.
        done(paths->front() + (options.default_path ? "|" + *options.default_path : std::string()));
    }

private:
    std::optional<std::vector<std::string>> current() {
        std::lock_guard lock(mutex_);
        return answer_;
    }

    std::mutex mutex_;
    std::optional<std::vector<std::string>> answer_;
};

// book: answers for the tests: "/1/pixel.png" is a 1x1 PNG; every other name is the library's
// to answer. The pixel comes from another thread, as the real handler's answers do.
class TestBooks final : public webview::BookSchemeHandler {
public:
    explicit TestBooks(std::shared_ptr<webview::BookSchemeHandler> library) : library_(std::move(library)) {}

    void handle(webview::BookRequest request) override {
        if (request.path != "/1/pixel.png") {
            library_->handle(std::move(request));
            return;
        }
        // The request moves into the thread and "this" is not captured, so the answer does not
        // depend on the handler still being alive.
        std::thread([request = std::move(request)] {
            webview::HttpAnswer answer = webview::bytes_answer(
                "image/png", std::string(reinterpret_cast<const char*>(pixel_png), sizeof pixel_png));
            // Lets a page from another origin read the pixel, not just show it.
            answer.headers.emplace_back("Access-Control-Allow-Origin", "*");
            request.responder.answer(std::move(answer));
        }).detach();
    }

private:
    std::shared_ptr<webview::BookSchemeHandler> library_;
    static constexpr unsigned char pixel_png[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4,
        0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0xf0,
        0x1f, 0x00, 0x05, 0x05, 0x02, 0x00, 0x5f, 0xc8, 0xf1, 0xd2, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
        0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
};

class TestCommands final : public webview::CommandHandler {
public:
    TestCommands(webview::Application& application, std::shared_ptr<ScriptedDialogs> dialogs,
                 std::shared_ptr<webview::CommandHandler> others)
        : application_(application), dialogs_(std::move(dialogs)), others_(std::move(others)) {}

    // Returns true once a command is handled here. For other names the result is that of the
    // wrapped handler, or false if there is none.
    bool dispatch(webview::CommandCall call) override {
        // Text that is not JSON becomes an empty object instead of an exception, so the defaults
        // below apply.
        json args = json::parse(call.args_json, nullptr, false);
        if (args.is_discarded()) args = json::object();
        const auto& respond = call.responder;
        if (call.name == "echo") {
            // The thread takes its own copy of the responder, because the call is gone once
            // dispatch returns. The text is sent back as it came, not as parsed.
            std::thread([respond, text = std::move(call.args_json)] { respond.json(text); }).detach();
        } else if (call.name == "bytes") {
            // The length is given because the first byte is zero and would otherwise end the text
            // at once.
            respond.bytes(std::string("\x00\x01\x02\xff\x7b", 5));
        } else if (call.name == "fail") {
            respond.error(args.value("text", std::string("failed")));
        } else if (call.name == "emit") {
            application_.emit(args.value("event", std::string("test")), args.value("payload", json()).dump());
            respond.json("null");
        } else if (call.name == "allow_asset_folder") {
            auto allowed = application_.add_asset_root(args.value("path", std::string()));
            if (allowed) respond.json("null");
            else respond.error(allowed.error().text);
        } else if (call.name == "use_native_dialogs") {
            application_.set_dialogs(webview::make_native_dialogs());
            respond.json("null");
        } else if (call.name == "set_dialog_answer") {
            // An array, even an empty one, is taken as the chosen paths. A missing or other value
            // means cancelled.
            const json& paths = args.contains("paths") ? args["paths"] : json();
            if (paths.is_array()) dialogs_->set_answer(paths.get<std::vector<std::string>>());
            else dialogs_->set_answer(std::nullopt);
            respond.json("null");
        } else {
            // Only the echo branch moves out of the call, so it arrives here whole, with its
            // arguments unparsed.
            return others_ && others_->dispatch(std::move(call));
        }
        return true;
    }

private:
    webview::Application& application_;
    std::shared_ptr<ScriptedDialogs> dialogs_;
    std::shared_ptr<webview::CommandHandler> others_;  // the application's own commands
};

}  // namespace

void install_test_commands(webview::Application& application) {
    auto dialogs = std::make_shared<ScriptedDialogs>();
    application.set_dialogs(dialogs);
    // command_handler() is read before the new handler is set, which is how the application's own
    // commands end up behind these. They must therefore be installed already when this runs.
    application.set_command_handler(
        std::make_shared<TestCommands>(application, dialogs, application.command_handler()));
}

std::shared_ptr<webview::BookSchemeHandler> test_book_scheme(std::shared_ptr<webview::BookSchemeHandler> library) {
    return std::make_shared<TestBooks>(std::move(library));
}

}  // namespace lekta::app
