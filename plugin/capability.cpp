#include "plugin/capability.hpp"

#include <array>

namespace lekta::plugin {

namespace {

struct CapabilityText {
    Capability capability;
    std::string_view value;
    std::string_view name;
};

constexpr std::array<CapabilityText, 8> kCapabilities{{
    {Capability::MetadataRead, "metadata-read", "MetadataRead"},
    {Capability::MetadataWrite, "metadata-write", "MetadataWrite"},
    {Capability::FormatInspect, "format-inspect", "FormatInspect"},
    {Capability::FormatConvertOpen, "format-convert-open", "FormatConvertOpen"},
    {Capability::CoverFetch, "cover-fetch", "CoverFetch"},
    {Capability::CatalogSync, "catalog-sync", "CatalogSync"},
    {Capability::ReaderEnhance, "reader-enhance", "ReaderEnhance"},
    {Capability::Network, "network", "Network"},
}};

const CapabilityText& text_of(Capability capability) { return kCapabilities[static_cast<std::size_t>(capability)]; }

}  // namespace

std::string_view capability_value(Capability capability) { return text_of(capability).value; }

std::string_view capability_name(Capability capability) { return text_of(capability).name; }

std::optional<Capability> capability_from_value(std::string_view value) {
    for (const auto& entry : kCapabilities) {
        if (entry.value == value) return entry.capability;
    }
    return std::nullopt;
}

std::string_view capability_value_list() {
    return "`metadata-read`, `metadata-write`, `format-inspect`, `format-convert-open`, `cover-fetch`, "
           "`catalog-sync`, `reader-enhance`, `network`";
}

std::string_view runtime_value(PluginRuntime runtime) {
    return runtime == PluginRuntime::Wasm ? "wasm" : "subprocess";
}

std::optional<PluginRuntime> runtime_from_value(std::string_view value) {
    if (value == "wasm") return PluginRuntime::Wasm;
    if (value == "subprocess") return PluginRuntime::Subprocess;
    return std::nullopt;
}

}  // namespace lekta::plugin
