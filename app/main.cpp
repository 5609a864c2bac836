#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/test_commands.hpp"
#include "webview/application.hpp"

int main(int argc, char** argv) {
    auto application = lekta::webview::Application::create(lekta::webview::options_from_arguments(argc, argv));
    if (!application) {
        std::fprintf(stderr, "error while running Lekta: %s\n", application.error().text.c_str());
        return 101;
    }
    const char* test_commands = std::getenv("LEKTA_TEST_COMMANDS");
    if (test_commands && std::string_view(test_commands) == "1") lekta::app::install_test_commands(**application);
    return (*application)->run();
}
