/*
 * Checks read_release_manifest, which turns the JSON text of a release into its version, notes,
 * date and the one package that belongs to the asked platform. One test reads good manifests, and
 * the other runs a table of faulty ones and compares the start of each error.
 */
#include "app/update/update_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lekta::app {
namespace {

TEST(UpdateManifest, ReadsTheReleaseAndThePackageOfThePlatform) {
    // The two packages differ in both address and signature, so taking the wrong platform would
    // show. The unknown member "future" must be passed over, not refused.
    const auto manifest = read_release_manifest(R"({
        "version": "1.7.0-rc.2+b5", "notes": "Faster search", "date": "2026-12-01T09:00:00Z",
        "future": {"any": [1, 2]},
        "packages": {
            "linux-aarch64": {"url": "https://u.example/arm", "signature": "S1"},
            "linux-x86_64": {"url": "https://u.example/x64", "signature": "S2"}
        }})",
                                                "linux-x86_64");
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->version_text, "1.7.0-rc.2+b5");
    EXPECT_EQ(manifest->version.minor, 7u);
    EXPECT_EQ(manifest->notes, "Faster search");
    EXPECT_EQ(manifest->date, "2026-12-01T09:00:00Z");
    EXPECT_EQ(manifest->package_url, "https://u.example/x64");
    EXPECT_EQ(manifest->signature, "S2");

    // Notes given as null and a date left out both end as an empty optional.
    const auto bare = read_release_manifest(
        R"({"version": "2.0.0", "notes": null, "packages": {"p": {"url": "u", "signature": "s"}}})", "p");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_FALSE(bare->notes);
    EXPECT_FALSE(bare->date);
}

TEST(UpdateManifest, NamesWhatIsWrong) {
    // A complete package for "p", so that the cases using it fail only through the member they add
    // or leave out.
    const std::string package = R"("packages": {"p": {"url": "u", "signature": "s"}})";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "the release manifest is not valid: "},
        {"[]", "the release manifest is not valid: invalid type: an array, expected an object"},
        {"{" + package + "}", "the release manifest is not valid: missing field `version`"},
        {R"({"version": 170, )" + package + "}", "the release manifest is not valid: invalid type: "},
        {R"({"version": "1.7", )" + package + "}",
         "the release manifest is not valid: version `1.7` is not a SemVer version"},
        {R"({"version": "1.7.0", "version": "1.8.0", )" + package + "}",
         "the release manifest is not valid: duplicate field `version`"},
        {R"({"version": "1.7.0", "notes": 5, )" + package + "}", "the release manifest is not valid: invalid type: "},
        {R"({"version": "1.7.0"})", "the release manifest is not valid: missing field `packages`"},
        {R"({"version": "1.7.0", "packages": {"q": {"url": "u", "signature": "s"}}})",
         "the release 1.7.0 has no package for p"},
        {R"({"version": "1.7.0", "packages": {"p": {"url": "u"}}})",
         "the release manifest is not valid: missing field `signature`"},
        {R"({"version": "1.7.0", "packages": {"p": {"url": null, "signature": "s"}}})",
         "the release manifest is not valid: invalid type: null, expected a string"},
    };
    for (const auto& [text, error] : cases) {
        const auto manifest = read_release_manifest(text, "p");
        ASSERT_FALSE(manifest) << text;
        // Only the beginning is compared, since for some cases, such as a number as version, the
        // table leaves the rest of the message open. A manifest that has packages but none for "p"
        // gets its own text, without the "not valid" prefix, because its form is right.
        EXPECT_TRUE(manifest.error().starts_with(error)) << text << "\n  gave: " << manifest.error();
    }
}

}  // namespace
}  // namespace lekta::app
