#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/update/update_semver.hpp"

namespace lekta::app {

// The release manifest "latest.json" that the update server publishes:
//
//   {
//     "version": "1.7.0",                      SemVer 2.0, required
//     "notes": "What changed",                 optional text
//     "date": "2026-12-01T09:00:00Z",          optional text (RFC 3339)
//     "packages": {                            required; one member per platform
//       "linux-x86_64": {
//         "url": "https://.../Lekta-1.7.0-x86_64.AppImage",
//         "signature": "<Base64 of the package's whole .minisig file>"
//       }
//     }
//   }
//
// Other members are ignored, so later releases can add some; a member named twice is refused.
struct ReleaseManifest {
    std::string version_text;  // as the server wrote it
    SemVer version;
    std::optional<std::string> notes;
    std::optional<std::string> date;
    std::string package_url;
    std::string signature;  // Base64 of the .minisig file
};

// The platform key of this build: "linux-" followed by the processor ("x86_64", "aarch64").
std::string_view update_platform();

// Reads the manifest and picks the package of the platform. The text of an error names what
// is wrong and where.
std::expected<ReleaseManifest, std::string> read_release_manifest(std::string_view text,
                                                                  std::string_view platform = update_platform());

}  // namespace lekta::app
