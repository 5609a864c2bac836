/*
 * Takes a release from the manifest to the installed AppImage. An Updater comes out of build with
 * its settings, key and running version already checked, and its operations leave that state
 * unchanged. The caller carries the result of check into download, and then both the release and
 * the package bytes into install. Download and install each verify the package through the same
 * private step, so bytes are neither handed out nor installed without a matching signature.
 */
#include "app/update/updater.hpp"

#include "app/update/update_http.hpp"
#include "app/update/update_install.hpp"
#include "app/update/update_manifest.hpp"

namespace lekta::app {
namespace {

// The range is half open: 200 and 299 pass, 300 and 404 do not.
bool is_success(long status) { return status >= 200 && status < 300; }

// Only a view of the same bytes, without a copy; the text behind it must stay alive while the span
// is used.
std::span<const std::uint8_t> byte_span(std::string_view bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace

std::expected<Updater, std::string> Updater::build(UpdaterSettings settings, std::string_view running_version) {
    if (!settings.endpoint.starts_with("https://"))
        return std::unexpected("the update address is not an https address: " + settings.endpoint);
    auto key = MinisignPublicKey::from_base64_file(settings.public_key);
    if (!key) return std::unexpected(key.error());
    auto running = SemVer::parse(running_version);
    if (!running) return std::unexpected("the running version is not a SemVer version: " + std::string(running_version));
    return Updater(std::move(settings), *key, std::move(*running));
}

std::expected<std::optional<FoundUpdate>, std::string> Updater::check() const {
    auto response = update_get({.url = settings_.endpoint,
                                .accept = "application/json",
                                .time_limit = settings_.time_limit,
                                .max_body = max_manifest_bytes,
                                .ca_bundle = settings_.ca_bundle});
    if (!response) return std::unexpected(response.error());
    // Tested before the body is parsed, so that a server's error page is not read as a manifest.
    if (!is_success(response->status)) return std::unexpected("Could not fetch a valid release JSON from the remote");
    auto manifest = read_release_manifest(response->body);
    if (!manifest) return std::unexpected(manifest.error());
    // An empty optional is a success meaning "nothing newer". With 1.4.0 running, 1.4.0 and
    // 1.4.0-beta.1 both end here, as does 1.4.0+7, because build metadata does not count; 1.4.1
    // goes on.
    if (compare_precedence(manifest->version, running_) <= 0) return std::optional<FoundUpdate>();
    return FoundUpdate{std::move(manifest->version_text), std::move(manifest->package_url),
                       std::move(manifest->signature)};
}

// Reads the signature text afresh on each call, so a malformed signature and one that does not
// match both come back as errors. The key is the one from the settings, not anything the manifest
// supplies.
std::expected<void, std::string> Updater::verify(const FoundUpdate& update, std::string_view package) const {
    auto signature = MinisignSignature::from_base64_file(update.signature);
    if (!signature) return std::unexpected(signature.error());
    return verify_minisign(byte_span(package), *signature, key_);
}

std::expected<std::string, std::string> Updater::download(const FoundUpdate& update) const {
    // A signature that cannot be read is refused before the download.
    if (auto signature = MinisignSignature::from_base64_file(update.signature); !signature)
        return std::unexpected(signature.error());
    auto response = update_get({.url = update.package_url,
                                .accept = "application/octet-stream",
                                .time_limit = settings_.time_limit,
                                .max_body = max_package_bytes,
                                .ca_bundle = settings_.ca_bundle});
    if (!response) return std::unexpected(response.error());
    if (!is_success(response->status))
        return std::unexpected("Download request failed with status: " + std::to_string(response->status));
    if (auto verified = verify(update, response->body); !verified) return std::unexpected(verified.error());
    // The body is a member of the response, so a plain return would copy it, and a package may be
    // large.
    return std::move(response->body);
}

std::expected<void, std::string> Updater::install(const FoundUpdate& update, std::string_view package,
                                                  const std::filesystem::path& appimage) const {
    // The bytes come back from the caller, so the check made by download does not vouch for them.
    // It has to precede the replacement, which is not reached on failure.
    if (auto verified = verify(update, package); !verified) return std::unexpected(verified.error());
    return replace_appimage(appimage, byte_span(package));
}

}  // namespace lekta::app
