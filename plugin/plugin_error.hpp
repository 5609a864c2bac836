#pragma once

// The one error type of the plugin host. Its display text is what a page command answers
// when a plugin cannot be loaded or run, so the wording is part of the interface.

#include <expected>
#include <string>

#include "core/base/error.hpp"
#include "plugin/capability.hpp"

namespace lekta::plugin {

struct PluginError {
    enum class Kind { Io, Manifest, Policy, CapabilityNotGranted, Runtime, Json };

    Kind kind = Kind::Runtime;
    // Io: the system's text with its code, "No such file or directory (os error 2)";
    // CapabilityNotGranted: unused (the capability says it all); otherwise the message.
    std::string message;
    Capability capability = Capability::MetadataRead;

    static PluginError io(int errno_value);
    // The text of a core Io error (any other core error keeps its display text).
    static PluginError io(const CoreError& error);
    static PluginError manifest(std::string text) { return {Kind::Manifest, std::move(text)}; }
    static PluginError policy(std::string text) { return {Kind::Policy, std::move(text)}; }
    static PluginError capability_not_granted(Capability capability) {
        return {Kind::CapabilityNotGranted, {}, capability};
    }
    static PluginError runtime(std::string text) { return {Kind::Runtime, std::move(text)}; }
    static PluginError json(std::string text) { return {Kind::Json, std::move(text)}; }

    bool operator==(const PluginError&) const = default;
};

// "io error: {}", "manifest error: {}", "policy rejected plugin: {}",
// "capability not granted: {}" (with the capability's name in messages),
// "plugin runtime error: {}", "json error: {}".
std::string plugin_error_display(const PluginError& error);

// What a command answers for a plugin error: its display text.
std::string plugin_error_to_string(PluginError error);

template <typename T>
using PluginResult = std::expected<T, PluginError>;

}  // namespace lekta::plugin
