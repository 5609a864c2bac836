/*
 * Runs the server executable as a child process for the life of one object. The constructor spawns
 * it, waits for the file in which the child reports its port, and builds the base URL from that
 * number; the destructor sends SIGTERM and then waits, so no zombie process remains.
 */
#pragma once

// The test account server as its own program (lekta-test-server), started on a free port of
// 127.0.0.1 and stopped when this value goes.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "run_tool.hpp"
#include "temp_folder.hpp"

extern char** environ;

namespace lekta::testing {

class TestServerProgram {
  public:
    TestServerProgram() {
        const std::string program = LEKTA_TEST_SERVER;
        const std::string port_file = (scratch_ / "port").string();
        // The array holds bare pointers and must end with a null, so the strings behind it are
        // named locals that outlive the spawn call.
        const char* argv[] = {program.c_str(), "--port",          "0",
                              "--port-file",   port_file.c_str(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, const_cast<char**>(argv),
                          environ) != 0)
            throw std::runtime_error("cannot start " + program);
        // Looks up to 500 times with pauses of 10 ms, so a server that stays silent fails the test
        // after about five seconds.
        for (int i = 0; i < 500 && !std::filesystem::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!std::filesystem::exists(port_file))
            throw std::runtime_error("the test server wrote no port");
        base_url_ = "http://127.0.0.1:" + std::to_string(std::stoi(read_whole_file(port_file)));
    }
    TestServerProgram(const TestServerProgram&) = delete;
    TestServerProgram& operator=(const TestServerProgram&) = delete;
    ~TestServerProgram() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    const std::string& base_url() const { return base_url_; }

  private:
    // Members are destroyed after the destructor's body, so this folder is removed once the child
    // has been waited for.
    TempFolder scratch_;
    pid_t pid_ = 0;
    std::string base_url_;
};

}  // namespace lekta::testing
