#pragma once

// The content rule for plugins: one that advertises removing or bypassing DRM is never loaded.

#include "plugin/manifest.hpp"
#include "plugin/plugin_error.hpp"

namespace lekta::plugin {

// Looks for the refused phrases in the manifest's id, name, description and entry, joined by
// single spaces and lower-cased; the first phrase of the list that occurs is a Policy error.
PluginResult<void> check_plugin_policy(const PluginManifest& manifest);

}  // namespace lekta::plugin
