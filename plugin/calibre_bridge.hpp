#pragma once

// Loading the one built-in plugin, the calibre bridge, through which every metadata and
// cover lookup runs. Start-up loads it once and keeps the result, the metadata source, for
// the life of the program.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "plugin/plugin.hpp"

namespace lekta::plugin {

inline constexpr std::string_view kCalibreBridgeId = "calibre-bridge";
inline constexpr std::string_view kInstallCalibreText =
    "Install Calibre (calibre-ebook.com) to look up metadata and covers.";
inline constexpr std::string_view kBridgeMissingText = "The Calibre bridge plugin is missing from this build.";
inline constexpr std::chrono::milliseconds kCalibreBridgeTimeout{90'000};

// The calibre bridge, or the text that says why metadata lookup is unavailable.
struct MetadataSource {
    std::shared_ptr<const Plugin> plugin;  // set when lookups are available
    std::string unavailable_reason;        // set when plugin is null

    bool available() const { return plugin != nullptr; }
};

// The first of $LEKTA_PLUGINS_DIR/calibre-bridge (when that variable is set and not empty)
// and RESOURCES/plugins/calibre-bridge (when the resource folder is known) whose
// lekta-plugin.toml is a regular file.
std::optional<std::filesystem::path> find_bridge_folder(const std::optional<std::filesystem::path>& resource_folder);

// Loads the bridge for the library folder. calibre_debug is calibre's calibre-debug as
// found at start-up, or none. Never fails: a failure becomes the reason text, which is
// "Could not load the Calibre bridge: " and the plugin error's text unless calibre or the
// bridge is missing. On success the bridge's data folder, LIBRARY/plugin-data/calibre-bridge,
// exists, the bridge gets LEKTA_PLUGIN_DATA and LEKTA_CALIBRE_DEBUG, and a 90-second time-out.
MetadataSource load_calibre_bridge(const std::filesystem::path& library_folder,
                                   const std::optional<std::filesystem::path>& calibre_debug,
                                   const std::optional<std::filesystem::path>& resource_folder);

}  // namespace lekta::plugin
