/*
 * Works out where the library lives from the environment and the user database, and tries to
 * create that folder.
 */
#include "app/shell/library_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace lekta::app {

namespace {

const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::string home_folder() {
    if (const char* home = non_empty_env("HOME")) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, hence the fallback of 16384 bytes.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with found left null for a user without an entry. pw_dir points into
    // buffer, so it is copied into the returned string before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return {};
}

}  // namespace

std::filesystem::path library_dir() {
    std::filesystem::path folder;
    if (const char* library = non_empty_env("LEKTA_LIBRARY")) {
        folder = library;
    } else if (std::string home = home_folder(); home.empty()) {
        folder = ".";
    } else {
        // A relative XDG_DATA_HOME such as data counts as unset: with HOME=/home/u the result is
        // then /home/u/.local/share/lekta.
        const char* data = non_empty_env("XDG_DATA_HOME");
        std::filesystem::path data_home =
            data && data[0] == '/' ? std::filesystem::path(data)
                                   : std::filesystem::path(home) / ".local/share";
        folder = data_home / "lekta";
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

}  // namespace lekta::app
