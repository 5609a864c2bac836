#pragma once

// A loaded plugin: its folder, its manifest, the variables its process gets on top of the
// application's environment, and how long one hook call may run.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "plugin/manifest.hpp"
#include "plugin/plugin_error.hpp"

namespace lekta::plugin {

inline constexpr std::chrono::milliseconds kDefaultPluginTimeout{30'000};

struct Plugin {
    // The folder in which the manifest was found, as found (not made canonical).
    std::filesystem::path folder;
    PluginManifest manifest;
    // Set on top of the application's environment for the plugin's process, in this order.
    std::vector<std::pair<std::string, std::string>> env;
    // How long one hook call may run before its process is killed.
    std::chrono::milliseconds timeout = kDefaultPluginTimeout;
};

// A plugin with no variables and the default time-out.
Plugin make_plugin(std::filesystem::path folder, PluginManifest manifest);

// The plugin with (name, value) appended to its variables; an earlier pair of the same name
// stays (the later one wins in the process).
Plugin add_plugin_env(Plugin plugin, std::string name, std::string value);

// Reads the folder's manifest, refuses a plugin that advertises DRM circumvention, and makes
// the plugin.
PluginResult<Plugin> load_plugin(const std::filesystem::path& folder);

// What a user should know before trusting the plugin: subprocess plugins run with the
// application's own rights.
std::vector<std::string> plugin_load_warnings(const PluginManifest& manifest);

}  // namespace lekta::plugin
