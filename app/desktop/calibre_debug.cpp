/*
 * Finds the calibre-debug program. A path in LEKTA_CALIBRE_DEBUG settles the question alone;
 * otherwise a list of candidates is built, first the fixed places, then the PATH entries, and the
 * first regular file wins. The result is absolute where the system can make it so.
 */
#include "app/desktop/calibre_debug.hpp"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace lekta::app {

namespace {

bool names_regular_file(const std::filesystem::path& path) {
    // With the error code, a missing file or an unreadable folder counts as no file instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The bridge runs in its own folder, so a relative path must be made absolute here, against
// the folder the program was started in.
std::filesystem::path made_absolute(const std::filesystem::path& path) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute;
}

}  // namespace

std::optional<std::filesystem::path> find_calibre_debug() {
    const char* configured = std::getenv("LEKTA_CALIBRE_DEBUG");
    if (configured && *configured) {
        std::filesystem::path only = configured;
        if (names_regular_file(only)) return made_absolute(only);
        // A configured path that names no file ends the search: no other installation is used in
        // its place. An empty variable counts as unset.
        return std::nullopt;
    }
    std::vector<std::filesystem::path> candidates{"/Applications/calibre.app/Contents/MacOS/calibre-debug"};
    if (const char* home = std::getenv("HOME"))
        candidates.push_back(std::filesystem::path(home) / "Applications/calibre.app/Contents/MacOS/calibre-debug");
    candidates.insert(candidates.end(), {"/opt/calibre/calibre-debug", "/usr/bin/calibre-debug",
                                         "/usr/local/bin/calibre-debug"});
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (true) {
            std::size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            // An empty PATH entry stands for the current folder: ":/opt/bin" gives
            // "calibre-debug", then "/opt/bin/calibre-debug". The last entry has no colon after
            // it, so it is added before the loop ends.
            candidates.push_back(entry.empty() ? std::filesystem::path("calibre-debug")
                                               : std::filesystem::path(entry) / "calibre-debug");
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& candidate : candidates)
        if (names_regular_file(candidate)) return made_absolute(candidate);
    return std::nullopt;
}

}  // namespace lekta::app
