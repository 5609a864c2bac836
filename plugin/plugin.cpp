#include "plugin/plugin.hpp"

#include "plugin/policy.hpp"

namespace lekta::plugin {

Plugin make_plugin(std::filesystem::path folder, PluginManifest manifest) {
    return Plugin{std::move(folder), std::move(manifest), {}, kDefaultPluginTimeout};
}

Plugin add_plugin_env(Plugin plugin, std::string name, std::string value) {
    plugin.env.emplace_back(std::move(name), std::move(value));
    return plugin;
}

PluginResult<Plugin> load_plugin(const std::filesystem::path& folder) {
    auto manifest = read_plugin_manifest(folder);
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    if (auto allowed = check_plugin_policy(*manifest); !allowed) return std::unexpected(std::move(allowed.error()));
    return make_plugin(folder, std::move(*manifest));
}

std::vector<std::string> plugin_load_warnings(const PluginManifest& manifest) {
    if (manifest.runtime == PluginRuntime::Subprocess) {
        return {"subprocess plugins run with host trust; only install ones you trust"};
    }
    return {};
}

}  // namespace lekta::plugin
