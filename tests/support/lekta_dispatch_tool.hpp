#pragma once

// lekta-dispatch run once, as its own process: one command through the real setup and
// dispatcher on a library folder.

#include <filesystem>
#include <string>

#include "run_tool.hpp"

namespace lekta::testing {

struct Dispatched {
    int status;
    std::string out;  // standard output without the final line break
};

// `environment` is put before the program on its command line ("NAME=value ...", quoted).
inline Dispatched run_lekta_dispatch(const std::filesystem::path& library, const std::string& command,
                                     const std::string& args, const std::string& environment = "") {
    const std::string line = "LEKTA_LIBRARY=" + shell_quote(library.string()) + " " + environment + " " +
                             shell_quote(std::string(LEKTA_BINARY_DIR) + "/app/lekta-dispatch") + " " +
                             shell_quote(command) + " " + shell_quote(args) + " 2>/dev/null";
    const ShellRun run = run_shell(line);
    return {run.status, run.out};
}

}  // namespace lekta::testing
