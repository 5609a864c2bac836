#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>

#include "app/update/update_semver.hpp"
#include "app/update/update_signature.hpp"

namespace lekta::app {

// Where releases come from and who signs them.
struct UpdaterSettings {
    // The https address of the release manifest "latest.json".
    std::string endpoint;
    // The Base64 text of the minisign public-key file that signs releases.
    std::string public_key;
    // A file of trusted certificates in place of the system's; empty for the system's.
    std::string ca_bundle;
    // Bounds the manifest request and the package download, each.
    std::chrono::seconds time_limit{300};

    // The build's settings: the CMake cache variables LEKTA_UPDATE_ENDPOINT and
    // LEKTA_UPDATE_PUBKEY, and the system's certificates.
    static UpdaterSettings configured();
};

// A release newer than the running version, as the manifest describes it.
struct FoundUpdate {
    std::string version;  // as the update server wrote it
    std::string package_url;
    std::string signature;  // Base64 of the package's .minisig file
};

// Checks for, downloads, verifies and installs releases. Every error is a text for the page.
class Updater {
public:
    static constexpr std::size_t max_manifest_bytes = 1 << 20;
    static constexpr std::size_t max_package_bytes = std::size_t(1) << 30;

    // Fails when the endpoint is not an https address, the key is not a minisign public key
    // or the running version is not a SemVer version.
    static std::expected<Updater, std::string> build(UpdaterSettings settings, std::string_view running_version);

    // The release when its version ranks strictly above the running one; none otherwise.
    std::expected<std::optional<FoundUpdate>, std::string> check() const;

    // The package's bytes, verified against the release's signature.
    std::expected<std::string, std::string> download(const FoundUpdate& update) const;

    // Verifies the bytes again and puts them in place of the AppImage file.
    std::expected<void, std::string> install(const FoundUpdate& update, std::string_view package,
                                             const std::filesystem::path& appimage) const;

private:
    Updater(UpdaterSettings settings, MinisignPublicKey key, SemVer running)
        : settings_(std::move(settings)), key_(key), running_(std::move(running)) {}

    std::expected<void, std::string> verify(const FoundUpdate& update, std::string_view package) const;

    UpdaterSettings settings_;
    MinisignPublicKey key_;
    SemVer running_;
};

}  // namespace lekta::app
