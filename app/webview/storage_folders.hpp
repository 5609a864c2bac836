#pragma once

#include <filesystem>

namespace lekta::webview {

// Where the web view keeps its own storage (local storage, caches): under the user's XDG data
// and cache folders, never inside the library folder. Reads the environment when called.
struct StorageFolders {
    std::filesystem::path data;   // $XDG_DATA_HOME or ~/.local/share, then "lekta-webview"
    std::filesystem::path cache;  // $XDG_CACHE_HOME or ~/.cache, then "lekta-webview"
    std::filesystem::path card_covers;  // $XDG_CACHE_HOME or ~/.cache, then "lekta/card-covers"
};

StorageFolders webview_storage_folders();

}  // namespace lekta::webview
