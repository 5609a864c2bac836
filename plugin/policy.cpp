#include "plugin/policy.hpp"

#include <array>
#include <string_view>

#include "core/base/unicode.hpp"

namespace lekta::plugin {

namespace {

constexpr std::array<std::string_view, 8> kRefusedPhrases{
    "dedrm", "de-drm", "remove drm", "strip drm", "drm removal", "circumvent", "decrypt book", "unlock drm",
};

}  // namespace

PluginResult<void> check_plugin_policy(const PluginManifest& manifest) {
    const std::string advertised = unicode_lower(manifest.id + " " + manifest.name + " " +
                                                 manifest.description.value_or("") + " " + manifest.entry);
    for (std::string_view phrase : kRefusedPhrases) {
        if (advertised.find(phrase) != std::string::npos) {
            return std::unexpected(PluginError::policy(
                "plugin advertises prohibited DRM-circumvention functionality ('" + std::string(phrase) +
                "'); Lekta does not support removing or bypassing DRM"));
        }
    }
    return {};
}

}  // namespace lekta::plugin
