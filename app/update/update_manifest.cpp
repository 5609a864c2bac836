/*
 * Turns the text of a release manifest into a record for one platform. The version is read first,
 * then the optional texts, then the one package entry asked for, and the first error ends the
 * reading. Entries for other platforms are not looked at once the document has parsed.
 */
#include "app/update/update_manifest.hpp"

#include "core/base/json_reader.hpp"

namespace lekta::app {

// Chosen at compile time, so it names the processor the program was built for, which need not be
// the one it runs on.
std::string_view update_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

namespace {

std::string invalid(std::string_view reason) {
    return "the release manifest is not valid: " + std::string(reason);
}

}  // namespace

std::expected<ReleaseManifest, std::string> read_release_manifest(std::string_view text, std::string_view platform) {
    auto document = read_json(text);
    if (!document) return std::unexpected(invalid(document.error().message));
    const JsonTypedReader reader(text);
    const JsonValue& root = *document;
    if (!root.is_object()) return std::unexpected(invalid(reader.wrong_type(root, "an object").message));

    ReleaseManifest manifest;
    const JsonValue* version = root.find("version");
    if (!version) return std::unexpected(invalid(reader.missing_field(root, "version").message));
    auto version_text = reader.text(*version);
    if (!version_text) return std::unexpected(invalid(version_text.error().message));
    // Parsed before the text is moved into the manifest, since the error message still needs it.
    // "1.7" fails here, because three numbers are required.
    const auto parsed = SemVer::parse(*version_text);
    if (!parsed)
        return std::unexpected(invalid(reader.error(*version, "version `" + *version_text + "` is not a SemVer version").message));
    manifest.version_text = std::move(*version_text);
    manifest.version = *parsed;

    // A missing member leaves its slot empty, but one that is present and cannot be read refuses
    // the whole manifest.
    for (auto [name, slot] : {std::pair{"notes", &manifest.notes}, std::pair{"date", &manifest.date}}) {
        if (const JsonValue* value = root.find(name)) {
            auto read = reader.optional_text(*value);
            if (!read) return std::unexpected(invalid(read.error().message));
            *slot = std::move(*read);
        }
    }

    const JsonValue* packages = root.find("packages");
    if (!packages) return std::unexpected(invalid(reader.missing_field(root, "packages").message));
    if (!packages->is_object()) return std::unexpected(invalid(reader.wrong_type(*packages, "an object").message));
    const JsonValue* package = packages->find(platform);
    // The manifest is well formed up to here, so this message goes without the prefix of
    // invalid().
    if (!package) return std::unexpected("the release " + manifest.version_text + " has no package for " + std::string(platform));
    if (!package->is_object()) return std::unexpected(invalid(reader.wrong_type(*package, "an object").message));
    // Both members are required and copied as text; neither the address nor the Base64 is examined
    // at this point.
    for (auto [name, slot] : {std::pair{"url", &manifest.package_url}, std::pair{"signature", &manifest.signature}}) {
        const JsonValue* value = package->find(name);
        if (!value) return std::unexpected(invalid(reader.missing_field(*package, name).message));
        auto read = reader.text(*value);
        if (!read) return std::unexpected(invalid(read.error().message));
        *slot = std::move(*read);
    }
    return manifest;
}

}  // namespace lekta::app
