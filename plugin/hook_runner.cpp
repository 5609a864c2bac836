#include "plugin/hook_runner.hpp"

#include <cerrno>
#include <system_error>

#include "core/base/child_process.hpp"
#include "core/base/json_writer.hpp"
#include "core/base/unicode.hpp"

namespace lekta::plugin {

namespace {

// Whether the path lies inside the folder, comparing whole components (both canonical).
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto inner = path.begin();
    for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
        if (outer->empty()) continue;  // the empty last component of a folder ending in "/"
        if (inner == path.end() || *inner != *outer) return false;
    }
    return true;
}

PluginResult<std::filesystem::path> confined_entry(const Plugin& plugin) {
    std::error_code ec;
    const auto folder = std::filesystem::canonical(plugin.folder, ec);
    if (ec) return std::unexpected(PluginError::io(CoreError::io(ec)));
    // A relative entry is taken from the folder; an absolute one stands for itself.
    const auto entry = std::filesystem::canonical(folder / plugin.manifest.entry, ec);
    if (ec) return std::unexpected(PluginError::io(CoreError::io(ec)));
    if (!lies_inside(entry, folder)) {
        return std::unexpected(
            PluginError::manifest("entry '" + plugin.manifest.entry + "' is outside the plugin directory"));
    }
    return entry;
}

std::string human_size(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::string hook_request_text(const HookRequest& request) {
    JsonWriter writer;
    // nlohmann::json keeps object members sorted by name in byte order.
    writer.begin_object().key("hook").string(request.hook).key("payload").json(request.payload).end_object();
    return writer.take();
}

PluginResult<PluginOutput> run_plugin_hook(const Plugin& plugin, Capability capability, HookRequest request) {
    if (!plugin.manifest.capabilities.contains(capability)) {
        return std::unexpected(PluginError::capability_not_granted(capability));
    }
    if (plugin.manifest.runtime == PluginRuntime::Wasm) {
        return std::unexpected(PluginError::runtime("wasm runtime not yet wired; use subprocess during development"));
    }
    auto entry = confined_entry(plugin);
    if (!entry) return std::unexpected(std::move(entry.error()));
    const std::string input = hook_request_text(request);

    ChildCommand command{*entry, {}, plugin.folder, plugin.env};
    auto child = ChildProcess::start(command);
    if (!child) return std::unexpected(PluginError::io(child.error()));
    ChildLimits limits;
    limits.time_limit = plugin.timeout;
    limits.output_limit = kPluginOutputLimit;
    limits.error_limit = kPluginErrorOutputLimit;
    auto outcome = child->finish(input, limits);
    if (!outcome) return std::unexpected(PluginError::runtime(outcome.error().message));

    switch (outcome->end) {
        case ChildEnd::TimedOut:
        case ChildEnd::OutputHeldOpen: return std::unexpected(PluginError::runtime("plugin timed out"));
        case ChildEnd::OutputTooLarge:
            return std::unexpected(PluginError::runtime("plugin output exceeds " + human_size(kPluginOutputLimit)));
        case ChildEnd::Exited:
        case ChildEnd::Signalled: break;
    }
    if (outcome->output_errno != 0) return std::unexpected(PluginError::io(outcome->output_errno));
    if (outcome->error_output_errno != 0) return std::unexpected(PluginError::io(outcome->error_output_errno));
    // A plugin may answer without reading all of its request: when it then ends well, its
    // closing the pipe first is no failure (it used to depend on which of the two came first).
    const bool answered_unread = outcome->input_errno == EPIPE && outcome->exited_with_success();
    if (outcome->input_errno != 0 && !answered_unread) return std::unexpected(PluginError::io(outcome->input_errno));
    if (!outcome->exited_with_success()) {
        return std::unexpected(PluginError::runtime("plugin exited with error: " + lossy_utf8(outcome->error_output)));
    }
    auto output = deserialize_plugin_output(outcome->output);
    if (!output) return std::unexpected(PluginError::json(std::move(output.error())));
    return std::move(*output);
}

}  // namespace lekta::plugin
