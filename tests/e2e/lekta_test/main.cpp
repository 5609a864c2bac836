// lekta-test: the program as it ships, plus the commands and dialogs of the end-to-end tests
// when the environment sets LEKTA_TEST_COMMANDS=1. Built only with the tests.
#include <cstdlib>
#include <string_view>

#include "app/shell/run.hpp"
#include "lekta_test/test_commands.hpp"

int main(int argc, char** argv) {
    lekta::app::RunAdditions additions;
    const char* wanted = std::getenv("LEKTA_TEST_COMMANDS");
    if (wanted && std::string_view(wanted) == "1") {
        additions.install = lekta::app::install_test_commands;
        additions.wrap_book_scheme = lekta::app::test_book_scheme;
    }
    lekta::app::run(argc, argv, additions);
}
