#include "webview/storage_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace lekta::webview {

namespace {

namespace fs = std::filesystem;

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path (the rules say relative
// ones are ignored), else the default below the home folder.
fs::path xdg_folder(const char* variable, const char* default_below_home) {
    if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
    return home_folder() / default_below_home;
}

}  // namespace

StorageFolders webview_storage_folders() {
    const fs::path cache = xdg_folder("XDG_CACHE_HOME", ".cache");
    return StorageFolders{xdg_folder("XDG_DATA_HOME", ".local/share") / "lekta-webview", cache / "lekta-webview",
                          cache / "lekta" / "card-covers"};
}

}  // namespace lekta::webview
