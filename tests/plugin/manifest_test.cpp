/*
 * Checks the way from the text of a lekta-plugin.toml to a Plugin that can be run. The text is
 * parsed into a manifest, the manifest is held against a list of prohibited phrases, and
 * load_plugin does both for a folder before it builds the plugin. Each stage has its own kind of
 * error, and the tests compare kinds and displayed texts, so a change of wording shows up here.
 * Many inputs are kMinimal as it stands or with one more line appended.
 */
#include "plugin/manifest.hpp"

#include <gtest/gtest.h>

#include "plugin/plugin.hpp"
#include "plugin/policy.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::plugin {
namespace {

using testing::TempFolder;
using testing::write_whole_file;

// Holds just the five required keys and ends with a line break, so a test can append another key
// as text. A table header must not be added here, because an appended key would then belong to
// that table.
constexpr const char* kMinimal = R"(id = "sample"
name = "Sample"
version = "0.1"
runtime = "subprocess"
entry = "run"
)";

TEST(PluginManifest, MinimalManifestTakesTheDefaults) {
    auto manifest = parse_plugin_manifest(kMinimal);
    ASSERT_TRUE(manifest) << plugin_error_display(manifest.error());
    EXPECT_EQ(manifest->id, "sample");
    EXPECT_EQ(manifest->name, "Sample");
    EXPECT_EQ(manifest->version, "0.1");
    EXPECT_EQ(manifest->runtime, PluginRuntime::Subprocess);
    EXPECT_EQ(manifest->entry, "run");
    // An absent optional text is nullopt, not an empty string. Absent capabilities give an empty
    // set, so nothing is granted by default.
    EXPECT_EQ(manifest->author, std::nullopt);
    EXPECT_EQ(manifest->description, std::nullopt);
    EXPECT_TRUE(manifest->capabilities.empty());
    EXPECT_TRUE(manifest->network_allow.empty());
}

TEST(PluginManifest, FullManifestKeepsEveryFieldAndSkipsUnknownKeys) {
    // The repeated "cover-fetch" falls together in the set, which leaves three capabilities, while
    // network_allow is a vector and keeps its order. The unknown key and the unknown table are
    // passed over without a fault. The wasm runtime and the absolute entry are accepted here
    // because parsing only reads them; run_plugin_hook is what turns them down.
    auto manifest = parse_plugin_manifest(R"(
id = "full"
name = "Full"
version = "2.0-beta"
author = "Someone"
description = "Does things"
runtime = "wasm"
entry = "/abs/plugin.wasm"
capabilities = ["cover-fetch", "metadata-read", "cover-fetch", "network"]
network_allow = ["127.0.0.1:8080", "example.invalid"]
homepage = "ignored"
[settings]
depth = 3
)");
    ASSERT_TRUE(manifest) << plugin_error_display(manifest.error());
    EXPECT_EQ(manifest->author, "Someone");
    EXPECT_EQ(manifest->description, "Does things");
    EXPECT_EQ(manifest->runtime, PluginRuntime::Wasm);
    EXPECT_EQ(manifest->entry, "/abs/plugin.wasm");
    EXPECT_EQ(manifest->capabilities,
              (std::set<Capability>{Capability::MetadataRead, Capability::CoverFetch, Capability::Network}));
    EXPECT_EQ(manifest->network_allow, (std::vector<std::string>{"127.0.0.1:8080", "example.invalid"}));
}

TEST(PluginManifest, EveryCapabilityValueReadsAndNamesItselfInMessages) {
    // Ties the spelling in the manifest to the name used in messages. A new capability needs a row
    // here, since nothing else makes the table complete.
    const std::pair<const char*, const char*> values[] = {
        {"metadata-read", "MetadataRead"},         {"metadata-write", "MetadataWrite"},
        {"format-inspect", "FormatInspect"},       {"format-convert-open", "FormatConvertOpen"},
        {"cover-fetch", "CoverFetch"},             {"catalog-sync", "CatalogSync"},
        {"reader-enhance", "ReaderEnhance"},       {"network", "Network"},
    };
    for (const auto& [value, name] : values) {
        // Each manifest grants one capability, so the first element of the set is the one under
        // test.
        auto manifest = parse_plugin_manifest(std::string(kMinimal) + "capabilities = [\"" + value + "\"]\n");
        ASSERT_TRUE(manifest) << value;
        ASSERT_EQ(manifest->capabilities.size(), 1u);
        EXPECT_EQ(capability_name(*manifest->capabilities.begin()), name);
        EXPECT_EQ(plugin_error_display(PluginError::capability_not_granted(*manifest->capabilities.begin())),
                  std::string("capability not granted: ") + name);
    }
}

TEST(PluginManifest, FaultsMakeTheWholeManifestUnreadable) {
    struct Case {
        const char* toml;
        const char* message_start;  // the message begins with this
    };
    const Case cases[] = {
        {"", "missing field `id`"},
        {"id = \"x\"\nversion = \"1\"\nruntime = \"subprocess\"\n", "missing field `name`"},
        {"id = \"x\"\nname = \"X\"\nruntime = \"subprocess\"\nentry = \"run\"\n", "missing field `version`"},
        {"id = \"x\"\nname = \"X\"\nversion = \"1\"\nentry = \"run\"\n", "missing field `runtime`"},
        {"id = \"x\"\nname = \"X\"\nversion = \"1\"\nruntime = \"wasm\"\n", "missing field `entry`"},
        {"id = \"x\"\nname = \"X\"\nversion = \"1\"\nruntime = \"Subprocess\"\nentry = \"run\"\n",
         "unknown variant `Subprocess`, expected `wasm` or `subprocess`"},
        {"id = \"x\"\nname = \"X\"\nversion = \"1\"\nruntime = \"wasm\"\nentry = \"run\"\ncapabilities = [\"cover\"]\n",
         "unknown variant `cover`, expected one of `metadata-read`"},
        {"id = 5\nname = \"X\"\nversion = \"1\"\nruntime = \"wasm\"\nentry = \"run\"\n",
         "invalid type: integer `5`, expected a string for key `id` at line 1"},
        {"id = \"x\"\nname = \"X\"\nversion = 1.5\nruntime = \"wasm\"\nentry = \"run\"\n",
         "invalid type: floating point `1.5`, expected a string for key `version` at line 3"},
        {"id = \"x\"\nname = \"X\"\nversion = \"1\"\nruntime = \"wasm\"\nentry = \"run\"\ncapabilities = \"network\"\n",
         "invalid type: string \"network\", expected a sequence for key `capabilities`"},
        {"id = \"x\"\nname = \"X\"\nversion = \"1\"\nruntime = \"wasm\"\nentry = \"run\"\nnetwork_allow = [1]\n",
         "invalid type: integer `1`, expected a string for key `network_allow`"},
        {"id = \"x\"\nid = \"y\"\n", ""},                  // a repeated key is a TOML fault
        {"id = \"x\"\nname = \n", ""},                     // syntax
    };
    for (const auto& c : cases) {
        auto manifest = parse_plugin_manifest(c.toml);
        ASSERT_FALSE(manifest) << c.toml;
        EXPECT_EQ(manifest.error().kind, PluginError::Kind::Manifest) << c.toml;
        // Only the start is compared, because the rest of the message may go on with a list of
        // variants or a place.
        EXPECT_TRUE(manifest.error().message.starts_with(c.message_start))
            << c.toml << "\n gave: " << manifest.error().message;
        // An empty message_start matches every message, so this is the check that counts for the
        // last two rows.
        EXPECT_FALSE(manifest.error().message.empty());
    }
}

// Two values are wrong here, the runtime and the entry. A reader that went through a table sorted
// by key would meet "entry" first and report the wrong one.
TEST(PluginManifest, TheFirstFaultInDocumentOrderIsReported) {
    // Keys that sort the other way round: the one written first is reported.
    auto manifest = parse_plugin_manifest("runtime = \"Wasm\"\nentry = 3\nid = \"x\"\nname = \"X\"\nversion = \"1\"\n");
    ASSERT_FALSE(manifest);
    EXPECT_TRUE(manifest.error().message.starts_with("unknown variant `Wasm`")) << manifest.error().message;
}

// Puts one path through four states: absent, a folder, a file in the wrong encoding and a good
// file. The first three have to come back as Io errors, not as Manifest errors.
TEST(PluginManifest, ReadingTheFileReportsSystemAndEncodingFaultsAsIo) {
    TempFolder folder;
    auto missing = read_plugin_manifest(folder.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(plugin_error_display(missing.error()), "io error: No such file or directory (os error 2)");

    // On Linux a folder can be opened for reading and only the read fails, with EISDIR, number 21.
    // The error of the read therefore counts as much as that of the open.
    std::filesystem::create_directory(folder / "lekta-plugin.toml");
    auto a_folder = read_plugin_manifest(folder.path());
    ASSERT_FALSE(a_folder);
    EXPECT_EQ(plugin_error_display(a_folder.error()), "io error: Is a directory (os error 21)");
    // The folder has to go before a file can be written under the same name.
    std::filesystem::remove(folder / "lekta-plugin.toml");

    // The byte E9 is é in Latin-1. In UTF-8 it opens a sequence of three bytes, which the closing
    // quote cuts short. The fault is of kind Io, so the encoding is judged before the text is
    // parsed as TOML.
    write_whole_file(folder / "lekta-plugin.toml", std::string(kMinimal) + "description = \"caf\xE9\"\n");
    auto latin1 = read_plugin_manifest(folder.path());
    ASSERT_FALSE(latin1);
    EXPECT_EQ(latin1.error().kind, PluginError::Kind::Io);
    EXPECT_EQ(plugin_error_display(latin1.error()), "io error: stream did not contain valid UTF-8");

    write_whole_file(folder / "lekta-plugin.toml", kMinimal);
    auto good = read_plugin_manifest(folder.path());
    ASSERT_TRUE(good);
    EXPECT_EQ(good->id, "sample");
}

// The parameters are the four fields that the policy check searches; the version is a fixed
// filler.
PluginManifest manifest_with(std::string id, std::string name, std::optional<std::string> description,
                             std::string entry) {
    PluginManifest manifest;
    manifest.id = std::move(id);
    manifest.name = std::move(name);
    manifest.version = "1";
    manifest.description = std::move(description);
    manifest.entry = std::move(entry);
    return manifest;
}

// PHRASE is the entry of the prohibited list in lower case, not the manifest's own spelling:
// "De-DRM helper" is reported as 'de-drm'.
std::string refusal(const char* phrase) {
    return std::string("policy rejected plugin: plugin advertises prohibited DRM-circumvention functionality ('") +
           phrase + "'); Lekta does not support removing or bypassing DRM";
}

TEST(PluginPolicy, RefusesPluginsThatAdvertiseDrmRemoval) {
    struct Case {
        PluginManifest manifest;
        const char* phrase;  // nullptr: allowed
    };
    // The fields are joined and lower-cased before the search, so "Will Remove DRM from books"
    // holds "remove drm", and "decrypt book" is found inside "decrypt books". The row with
    // "remove" and "drm" needs the description to follow the name directly. In the last row
    // "removedrm" lacks the space of "remove drm", and the v before "edrm" keeps it from matching
    // "dedrm".
    const Case cases[] = {
        {manifest_with("dedrm-tools", "X", std::nullopt, "run"), "dedrm"},
        {manifest_with("x", "De-DRM helper", std::nullopt, "run"), "de-drm"},
        {manifest_with("x", "X", "Will Remove DRM from books", "run"), "remove drm"},
        {manifest_with("x", "X", "strip drm", "run"), "strip drm"},
        {manifest_with("x", "X", std::nullopt, "drm removal.sh"), "drm removal"},
        // A plain substring test: denying it still names it.
        {manifest_with("x", "X", "This plugin circumvents nothing", "run"), "circumvent"},
        {manifest_with("x", "X", "DECRYPT BOOKS quickly", "run"), "decrypt book"},
        // Both phrases: the earlier of the list wins.
        {manifest_with("x", "X", "unlock drm, then dedrm", "run"), "dedrm"},
        // Unicode lower-casing, not ASCII only: the Kelvin sign lowers to k.
        {manifest_with("x", "X", "UNLOC\u212A DRM", "run"), "unlock drm"},
        // Words joined across fields by the separating space.
        {manifest_with("x", "remove", "drm", "run"), "remove drm"},
        // Fields not looked at, and near misses.
        {manifest_with("calibre-bridge", "Calibre bridge", "Metadata through calibre", "run-bridge"), nullptr},
        {manifest_with("x", "removedrm", std::nullopt, "run"), nullptr},
    };
    for (const auto& c : cases) {
        auto result = check_plugin_policy(c.manifest);
        if (!c.phrase) {
            EXPECT_TRUE(result) << c.manifest.name;
            // An allowed manifest has no error to look at.
            continue;
        }
        ASSERT_FALSE(result) << c.manifest.name;
        EXPECT_EQ(result.error().kind, PluginError::Kind::Policy);
        EXPECT_EQ(plugin_error_display(result.error()), refusal(c.phrase));
    }
    // Version and author are not looked at.
    PluginManifest quiet = manifest_with("x", "X", std::nullopt, "run");
    // The same word gets a plugin refused when it stands in the id or the description, so passing
    // here shows that these two fields are left out of the search.
    quiet.version = "dedrm";
    quiet.author = "dedrm";
    EXPECT_TRUE(check_plugin_policy(quiet));
}

TEST(PluginLoading, LoadPluginReadsVetsAndBuildsWithDefaults) {
    TempFolder folder;
    write_whole_file(folder / "lekta-plugin.toml", kMinimal);
    auto plugin = load_plugin(folder.path());
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->folder, folder.path());
    EXPECT_EQ(plugin->manifest.id, "sample");
    EXPECT_TRUE(plugin->env.empty());
    EXPECT_EQ(plugin->timeout, std::chrono::seconds(30));
    // The warning is worked out from the manifest by a separate call. Loading itself succeeds, so
    // it's up to the caller to ask for the warnings and show them.
    EXPECT_EQ(plugin_load_warnings(plugin->manifest),
              std::vector<std::string>{"subprocess plugins run with host trust; only install ones you trust"});

    // Adding a variable appends a pair and never replaces an earlier one with the same name; which
    // value wins is settled when the plugin is run. The loaded plugin is moved from here, so it
    // mustn't be read below.
    Plugin with_env = add_plugin_env(add_plugin_env(std::move(*plugin), "A", "1"), "A", "2");
    EXPECT_EQ(with_env.env, (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"A", "2"}}));

    // Overwrites the manifest in the same folder. It still parses, so the refusal comes from the
    // policy check within load_plugin.
    write_whole_file(folder / "lekta-plugin.toml", std::string(kMinimal) + "description = \"Strip DRM\"\n");
    auto refused = load_plugin(folder.path());
    ASSERT_FALSE(refused);
    EXPECT_EQ(plugin_error_display(refused.error()), refusal("strip drm"));
}

TEST(PluginError, DisplayTextsByVariant) {
    // An io error is made from an errno value, and both the wording and the number in brackets
    // come from it; 2 is ENOENT. The other kinds put a fixed prefix before the text or name they
    // were given.
    EXPECT_EQ(plugin_error_display(PluginError::io(2)), "io error: No such file or directory (os error 2)");
    EXPECT_EQ(plugin_error_display(PluginError::manifest("m")), "manifest error: m");
    EXPECT_EQ(plugin_error_display(PluginError::policy("p")), "policy rejected plugin: p");
    EXPECT_EQ(plugin_error_display(PluginError::capability_not_granted(Capability::MetadataRead)),
              "capability not granted: MetadataRead");
    EXPECT_EQ(plugin_error_display(PluginError::runtime("r")), "plugin runtime error: r");
    EXPECT_EQ(plugin_error_to_string(PluginError::json("j")), "json error: j");
}

}  // namespace
}  // namespace lekta::plugin
