#pragma once

// A plugin's manifest, lekta-plugin.toml in its folder: who the plugin is, how it runs,
// which program starts it and what it may be asked to do.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/capability.hpp"
#include "plugin/plugin_error.hpp"

namespace lekta::plugin {

inline constexpr std::string_view kManifestFileName = "lekta-plugin.toml";

struct PluginManifest {
    std::string id;
    std::string name;
    std::string version;  // kept as text, never interpreted
    std::optional<std::string> author;
    std::optional<std::string> description;
    PluginRuntime runtime = PluginRuntime::Subprocess;
    // The program to start, relative to the plugin folder (an absolute path stands for
    // itself); the hook runner resolves and confines it.
    std::string entry;
    std::set<Capability> capabilities;
    // Where the plugin means to connect; kept, not enforced.
    std::vector<std::string> network_allow;

    bool operator==(const PluginManifest&) const = default;
};

// Maps a TOML document onto a manifest. Every fault (syntax, a wrong type, a missing or
// repeated key, an unknown runtime or capability) is a Manifest error with the reader's text;
// keys that are not known are skipped whatever they hold.
PluginResult<PluginManifest> parse_plugin_manifest(std::string_view toml_text);

// Reads lekta-plugin.toml in the folder: Io when the file cannot be read or is not UTF-8,
// otherwise as parse_plugin_manifest.
PluginResult<PluginManifest> read_plugin_manifest(const std::filesystem::path& folder);

}  // namespace lekta::plugin
