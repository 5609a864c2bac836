#pragma once

// What a plugin may be asked to do, and how it runs: the two value sets of a plugin manifest.

#include <optional>
#include <string_view>

namespace lekta::plugin {

// In this order, which is also the order of a set of them.
enum class Capability {
    MetadataRead,
    MetadataWrite,
    FormatInspect,
    FormatConvertOpen,
    CoverFetch,
    CatalogSync,
    ReaderEnhance,
    Network,
};

enum class PluginRuntime { Wasm, Subprocess };

// The manifest's text of a capability: "metadata-read", "cover-fetch", ...
std::string_view capability_value(Capability capability);
// The capability's name in messages: "MetadataRead", "CoverFetch", ...
std::string_view capability_name(Capability capability);
// The capability a manifest text stands for; none for any other text (case matters).
std::optional<Capability> capability_from_value(std::string_view value);
// The manifest texts of every capability, in order, each in backquotes and joined by ", ".
std::string_view capability_value_list();

std::string_view runtime_value(PluginRuntime runtime);
std::optional<PluginRuntime> runtime_from_value(std::string_view value);

}  // namespace lekta::plugin
