// lekta-dispatch COMMAND 'JSON': runs one command through the real setup and dispatcher,
// without a window. Prints the answer (compact JSON, or "bytes N SHA256" for raw bytes) and
// exits 0, or prints the error text and exits 1. Events go to stderr as "event NAME JSON".
// With LEKTA_STOP_AT=STEP set, the process stops for good at that named step of its work,
// after printing "stopped at STEP" to stderr, so that a test can kill it exactly there.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <variant>

#include "app/delivery/mount_table.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/shell/setup.hpp"
#include "app/update/update_commands.hpp"
#include "core/base/heap_policy.hpp"
#include "core/base/sha256.hpp"
#include "core/base/step_hook.hpp"
#include "webview/start_marks.hpp"

namespace {

class StderrEvents : public lekta::app::EventSink {
public:
    void emit(const std::string& name, const std::string& payload_json) override {
        std::fprintf(stderr, "event %s %s\n", name.c_str(), payload_json.c_str());
    }
};

void stop_at_named_step(std::string_view step) {
    static const char* const wanted = std::getenv("LEKTA_STOP_AT");
    if (!wanted || step != wanted) return;
    std::fprintf(stderr, "stopped at %s\n", wanted);
    std::fflush(stderr);
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lekta::app;
    lekta::webview::mark_start_step("main");
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: lekta-dispatch COMMAND ['JSON']\n");
        return 2;
    }
    const std::string name = argv[1];
    const std::string args = argc == 3 ? argv[2] : "{}";

    lekta::keep_freed_memory();
    if (std::getenv("LEKTA_STOP_AT")) lekta::set_step_hook(stop_at_named_step);
    // A test tool: the e-reader commands may read a test mount table.
    allow_test_mount_table();
    // libcurl is opened and set up by the first command that goes online (lazy_libcurl.cpp).
    SetupHost host;
    host.events = std::make_shared<StderrEvents>();
    host.resource_folder = resource_folder();
    auto managed = setup_app(host);
    if (!managed) {
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", managed.error().c_str());
        return 101;
    }
    Dispatcher dispatcher(std::make_shared<CommandTable>(build_command_table(std::make_shared<UpdateState>())));
    dispatcher.manage(managed->sync);
    dispatcher.manage(managed->state);

    std::promise<CommandReply> answer;
    if (!dispatcher.run(name, args, [&answer](CommandReply reply) { answer.set_value(std::move(reply)); })) {
        std::printf("Command %s not found\n", name.c_str());
        std::fflush(stdout);
        _exit(1);
    }
    CommandReply reply = answer.get_future().get();
    lekta::webview::mark_start_step("answered");
    int status = 0;
    if (auto* json = std::get_if<lekta::webview::JsonReply>(&reply)) {
        std::printf("%s\n", json->json.c_str());
    } else if (auto* bytes = std::get_if<lekta::webview::BytesReply>(&reply)) {
        std::printf("bytes %zu %s\n", bytes->bytes.size(), lekta::sha256_hex(bytes->bytes).c_str());
    } else {
        std::printf("%s\n", std::get<lekta::webview::ErrorReply>(reply).text.c_str());
        status = 1;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
