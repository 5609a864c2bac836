#include "plugin/plugin_error.hpp"

namespace lekta::plugin {

PluginError PluginError::io(int errno_value) { return {Kind::Io, os_error_text(errno_value)}; }

PluginError PluginError::io(const CoreError& error) {
    if (error.kind == CoreError::Kind::Io) return {Kind::Io, error.message};
    return {Kind::Io, core_error_display(error)};
}

std::string plugin_error_display(const PluginError& error) {
    switch (error.kind) {
        case PluginError::Kind::Io: return "io error: " + error.message;
        case PluginError::Kind::Manifest: return "manifest error: " + error.message;
        case PluginError::Kind::Policy: return "policy rejected plugin: " + error.message;
        case PluginError::Kind::CapabilityNotGranted:
            return "capability not granted: " + std::string(capability_name(error.capability));
        case PluginError::Kind::Runtime: return "plugin runtime error: " + error.message;
        case PluginError::Kind::Json: return "json error: " + error.message;
    }
    return error.message;
}

std::string plugin_error_to_string(PluginError error) { return plugin_error_display(error); }

}  // namespace lekta::plugin
