// The release manifest of the update server from any text: a manifest for this platform or
// the text of why not, never a crash; an accepted version is the SemVer its text says.
#include "app/update/update_manifest.hpp"
#include "core/base/unicode.hpp"
#include "fuzz_support.hpp"

using namespace lekta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto manifest = app::read_release_manifest(fuzz::text_of(data, size), "linux-x86_64");
    if (!manifest) {
        fuzz::require(is_valid_utf8(manifest.error()), "refusals are UTF-8");
        return 0;
    }
    const auto version = app::SemVer::parse(manifest->version_text);
    fuzz::require(version && app::compare_precedence(*version, manifest->version) == 0 &&
                      version->build == manifest->version.build,
                  "the version is the one its text says");
    return 0;
}
