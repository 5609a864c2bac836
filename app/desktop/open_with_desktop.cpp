#include "app/desktop/open_with_desktop.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "core/base/error.hpp"

extern char** environ;

namespace lekta::app {

std::expected<void, std::string> open_with_desktop(const std::string& target) {
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) return std::unexpected(os_error_text(rc));
    // Reap the child in the background so it never lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return {};
}

}  // namespace lekta::app
