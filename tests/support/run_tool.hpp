#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>

#include "temp_folder.hpp"

namespace lekta::testing {

inline std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_whole_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Quotes a text for the shell.
inline std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command with the input on its standard input and gives its standard output;
// throws when it exits with a status other than 0.
inline std::string run_tool(const std::string& command, const std::string& input = {}) {
    TempFolder scratch;
    write_whole_file(scratch / "in", input);
    const std::string line = command + " < " + shell_quote((scratch / "in").string()) + " > " +
                             shell_quote((scratch / "out").string());
    if (std::system(line.c_str()) != 0) throw std::runtime_error("command failed: " + command);
    return read_whole_file(scratch / "out");
}

struct ShellRun {
    int status;       // the exit status, or -1 when the command did not exit
    std::string out;  // standard output without its final line break
};

// Runs a shell command line and gives its exit status and standard output.
inline ShellRun run_shell(const std::string& line) {
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) throw std::runtime_error("popen failed");
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Runs a Python 3 script (Debian's /usr/bin/python3) with the input on its standard input.
inline std::string run_python(const std::string& script, const std::string& input = {}) {
    TempFolder scratch;
    write_whole_file(scratch / "script.py", script);
    return run_tool("/usr/bin/python3 " + shell_quote((scratch / "script.py").string()), input);
}

// Runs SQL through the sqlite3 command-line shell on a database file and gives its output.
inline std::string run_sqlite3(const std::filesystem::path& database, const std::string& sql) {
    return run_tool("sqlite3 -batch " + shell_quote(database.string()), sql);
}

}  // namespace lekta::testing
