// A plugin's manifest (TOML) from any text: a manifest or a Manifest error, never a crash; an
// accepted manifest names its plugin and the program that starts it.
#include "core/base/unicode.hpp"
#include "fuzz_support.hpp"
#include "plugin/manifest.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = plugin::parse_plugin_manifest(fuzz::text_of(data, size));
    if (!manifest) {
        fuzz::require(manifest.error().kind == plugin::PluginError::Kind::Manifest, "faults are Manifest errors");
        return 0;
    }
    fuzz::require(is_valid_utf8(manifest->id) && is_valid_utf8(manifest->entry), "manifest texts are UTF-8");
    return 0;
}
