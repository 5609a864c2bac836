#pragma once

// lekta-dispatch run once, as its own process: one command through the real setup and
// dispatcher on a library folder.

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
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
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace lekta::testing
