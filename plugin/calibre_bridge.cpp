/*
 * Finds the calibre bridge, loads it and returns either the shared plugin or the text that says
 * why there is none. The checks run in order, calibre, then folder, then loading, and the first to
 * fail gives the text. The folder is chosen by its manifest file alone, so a broken plugin in the
 * first folder gives an error; the second is not tried in its place.
 */
#include "plugin/calibre_bridge.hpp"

#include <cstdlib>
#include <system_error>

namespace lekta::plugin {

namespace {

// With the error code, a missing or unreadable path counts as no manifest instead of throwing.
bool has_manifest(const std::filesystem::path& folder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / kManifestFileName, ec);
}

PluginResult<Plugin> load_bridge(const std::filesystem::path& folder, const std::filesystem::path& data_folder,
                                 const std::filesystem::path& calibre_debug) {
    auto plugin = load_plugin(folder);
    if (!plugin) return plugin;
    // The folder was picked by its name, so the id is compared before anything is created or set
    // for the plugin.
    if (plugin->manifest.id != kCalibreBridgeId) {
        return std::unexpected(PluginError::manifest("expected the " + std::string(kCalibreBridgeId) +
                                                     " plugin in " + folder.string()));
    }
    std::error_code ec;
    // An existing folder is not an error, so later starts pass here too.
    std::filesystem::create_directories(data_folder, ec);
    if (ec) return std::unexpected(PluginError::io(CoreError::io(ec)));
    Plugin bridge = add_plugin_env(std::move(*plugin), "LEKTA_PLUGIN_DATA", data_folder.string());
    bridge = add_plugin_env(std::move(bridge), "LEKTA_CALIBRE_DEBUG", calibre_debug.string());
    bridge.timeout = kCalibreBridgeTimeout;
    return bridge;
}

}  // namespace

std::optional<std::filesystem::path> find_bridge_folder(const std::optional<std::filesystem::path>& resource_folder) {
    std::vector<std::filesystem::path> candidates;
    // Listed first, so the variable's folder wins over the resource folder when both have a
    // manifest.
    if (const char* plugins = std::getenv("LEKTA_PLUGINS_DIR"); plugins && *plugins) {
        candidates.push_back(std::filesystem::path(plugins) / kCalibreBridgeId);
    }
    if (resource_folder) candidates.push_back(*resource_folder / "plugins" / kCalibreBridgeId);
    for (auto& candidate : candidates) {
        if (has_manifest(candidate)) return std::move(candidate);
    }
    return std::nullopt;
}

MetadataSource load_calibre_bridge(const std::filesystem::path& library_folder,
                                   const std::optional<std::filesystem::path>& calibre_debug,
                                   const std::optional<std::filesystem::path>& resource_folder) {
    // Comes before the folder search, so without calibre the user is told to install it even when
    // the bridge is missing as well.
    if (!calibre_debug) return {nullptr, std::string(kInstallCalibreText)};
    const auto folder = find_bridge_folder(resource_folder);
    if (!folder) return {nullptr, std::string(kBridgeMissingText)};
    auto bridge = load_bridge(*folder, library_folder / "plugin-data" / kCalibreBridgeId, *calibre_debug);
    if (!bridge) return {nullptr, "Could not load the Calibre bridge: " + plugin_error_display(bridge.error())};
    return {std::make_shared<const Plugin>(std::move(*bridge)), {}};
}

}  // namespace lekta::plugin
