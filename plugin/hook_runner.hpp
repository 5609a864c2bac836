#pragma once

// Running one hook of a loaded plugin as a child process: the plugin's entry program gets
// one JSON request on its standard input and prints one PluginOutput on its standard output.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/capability.hpp"
#include "plugin/plugin.hpp"
#include "plugin/plugin_error.hpp"
#include "plugin/replies.hpp"

namespace lekta::plugin {

struct HookRequest {
    std::string hook;         // "metadata.identify", "cover.download"
    nlohmann::json payload;   // the hook's argument
};

// Standard output beyond this ends the plugin: no reply is that large.
inline constexpr std::size_t kPluginOutputLimit = std::size_t{64} << 20;
// Standard error beyond this is dropped: it only ever becomes a message.
inline constexpr std::size_t kPluginErrorOutputLimit = std::size_t{1} << 20;

// The request as the plugin reads it: {"hook":...,"payload":...}, compact, every object's
// members in byte order of their names, no line break at the end.
std::string hook_request_text(const HookRequest& request);

// Checks that the manifest grants the capability and names the subprocess runtime, confines
// the entry program to the plugin folder, runs it there with the plugin's variables on top of
// the application's environment, and reads what it printed. The call blocks until the plugin
// has answered, failed or been killed at its time-out.
PluginResult<PluginOutput> run_plugin_hook(const Plugin& plugin, Capability capability, HookRequest request);

}  // namespace lekta::plugin
