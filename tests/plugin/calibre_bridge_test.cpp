/*
 * Checks how the Calibre bridge plugin is found and loaded, and what its answers look like once
 * the plugin host has read them. The loading tests write manifests into a temporary folder and
 * compare the source or the reason text that load_calibre_bridge gives. One test looks at the
 * shipped plugin folder itself. The rest run the real bridge without a network: a hook run gives a
 * plugin output, and read_hook_reply turns that into candidates or a cover. The environment
 * variables have to be set before the bridge is loaded, as the search for its folder reads them.
 */
#include "plugin/calibre_bridge.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "plugin/hook_runner.hpp"
#include "run_tool.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace lekta::plugin {
namespace {

using testing::ScopedEnv;
using testing::TempFolder;
using testing::write_whole_file;

// The plugins of the source tree, not copies, so the tests see the manifest and the entry program
// with the file mode they have there.
const std::filesystem::path kShippedPlugins = std::filesystem::path(LEKTA_SOURCE_DIR) / "plugins";

// Ends with a line break and opens no TOML table, so a test can append one more top-level key to
// it.
constexpr const char* kBridgeManifest = R"(id = "calibre-bridge"
name = "Calibre bridge"
version = "1"
runtime = "subprocess"
entry = "run-bridge"
capabilities = ["metadata-read", "cover-fetch"]
)";

// Makes missing parent folders too, so a test can name a plugin folder before anything exists, and
// call this again to give the same folder another manifest.
void write_manifest(const std::filesystem::path& folder, const std::string& text) {
    std::filesystem::create_directories(folder);
    write_whole_file(folder / "lekta-plugin.toml", text);
}

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. A source that
// loads against expectation is marked as a failure here, and its text is still compared by the
// caller.
std::string reason(const MetadataSource& source) {
    EXPECT_FALSE(source.available());
    return source.unavailable_reason;
}

// The loading tests set where plugins are looked for themselves.
class CalibreBridgeLoading : public ::testing::Test {
protected:
    // A value left over from the shell that starts the tests would otherwise come before the
    // resource folder and change which bridge is found.
    void SetUp() override { env.set("LEKTA_PLUGINS_DIR", std::nullopt); }

    ScopedEnv env;
    // Declared before the paths below, which are built from it as the members are initialised in
    // order.
    TempFolder root;
    const std::filesystem::path library = root / "library";
    const std::filesystem::path resources = root / "resources";
    // No test creates this file. The loading tests expect a path alone to be enough, handed on to
    // the plugin as a variable.
    const std::filesystem::path calibre_debug = "/opt/calibre/calibre-debug";
};

TEST_F(CalibreBridgeLoading, LoadsTheBridgeWithItsDataFolderVariablesAndTimeOut) {
    write_manifest(resources / "plugins" / "calibre-bridge", kBridgeManifest);
    const MetadataSource source = load_calibre_bridge(library, calibre_debug, resources);
    ASSERT_TRUE(source.available()) << source.unavailable_reason;
    const Plugin& bridge = *source.plugin;
    EXPECT_EQ(bridge.folder, resources / "plugins" / "calibre-bridge");
    EXPECT_EQ(bridge.manifest.id, "calibre-bridge");
    const auto data = library / "plugin-data" / "calibre-bridge";
    // The list is compared as a vector, so the order of the two variables counts as well as their
    // values.
    EXPECT_EQ(bridge.env, (std::vector<std::pair<std::string, std::string>>{
                              {"LEKTA_PLUGIN_DATA", data.string()}, {"LEKTA_CALIBRE_DEBUG", calibre_debug.string()}}));
    EXPECT_EQ(bridge.timeout, std::chrono::seconds(90));
    // The test has not made the library folder, so loading has to create it along with both levels
    // below.
    EXPECT_TRUE(std::filesystem::is_directory(data));
}

TEST_F(CalibreBridgeLoading, EveryFailureBecomesTheReasonText) {
    const auto bridge_folder = resources / "plugins" / "calibre-bridge";
    // The bridge is missing here too, so this text also shows that the lack of Calibre is reported
    // first.
    EXPECT_EQ(reason(load_calibre_bridge(library, std::nullopt, resources)),
              "Install Calibre (calibre-ebook.com) to look up metadata and covers.");
    EXPECT_EQ(reason(load_calibre_bridge(library, calibre_debug, resources)),
              "The Calibre bridge plugin is missing from this build.");
    // No resource folder at all gives the same text as one that holds no bridge.
    EXPECT_EQ(reason(load_calibre_bridge(library, calibre_debug, std::nullopt)),
              "The Calibre bridge plugin is missing from this build.");

    struct Case {
        std::string manifest;
        std::string reason;
    };
    const std::string prefix = "Could not load the Calibre bridge: ";
    // One case for each stage a manifest passes: its fields, the DRM policy and the expected id.
    // The policy finds "dedrm" in "DeDRM" whatever the case, even in a sentence that denies it.
    // The id, in contrast, is compared exactly: "Calibre-Bridge" is not "calibre-bridge".
    const Case cases[] = {
        {"id = \"calibre-bridge\"\n", prefix + "manifest error: missing field `name`"},
        {std::string(kBridgeManifest) + "description = \"No DeDRM here, and nothing to unlock DRM\"\n",
         prefix + "policy rejected plugin: plugin advertises prohibited DRM-circumvention functionality "
                  "('dedrm'); Lekta does not support removing or bypassing DRM"},
        {"id = \"Calibre-Bridge\"\nname = \"B\"\nversion = \"1\"\nruntime = \"subprocess\"\nentry = \"run\"\n",
         prefix + "manifest error: expected the calibre-bridge plugin in " + bridge_folder.string()},
    };
    for (const auto& c : cases) {
        write_manifest(bridge_folder, c.manifest);
        EXPECT_EQ(reason(load_calibre_bridge(library, calibre_debug, resources)), c.reason);
        // A refused manifest must leave nothing behind in the library: the data folder is made
        // only for a bridge that is accepted.
        EXPECT_FALSE(std::filesystem::exists(library / "plugin-data"));
    }

    // A file where the data folder's parent should be.
    write_manifest(bridge_folder, kBridgeManifest);
    // The refused cases left no library folder, and the file written next needs one.
    std::filesystem::create_directories(library);
    write_whole_file(library / "plugin-data", "");
    const std::string blocked = reason(load_calibre_bridge(library, calibre_debug, resources));
    EXPECT_TRUE(blocked.starts_with(prefix + "io error: ")) << blocked;
    // Error 20 is ENOTDIR on Linux: a folder cannot be made below a regular file. The system's
    // wording in between is not compared.
    EXPECT_TRUE(blocked.ends_with("(os error 20)")) << blocked;

    // A manifest that cannot be read.
    std::filesystem::remove(library / "plugin-data");
    // The byte FF occurs in no UTF-8 text, so reading fails before any TOML is parsed, which is
    // why an io error is expected and not a manifest error. The blocking file is removed first, so
    // that this is the only fault left.
    write_whole_file(bridge_folder / "lekta-plugin.toml", "id = \"\xFF\"\n");
    EXPECT_EQ(reason(load_calibre_bridge(library, calibre_debug, resources)),
              prefix + "io error: stream did not contain valid UTF-8");
}

TEST_F(CalibreBridgeLoading, PluginsFolderFromTheEnvironmentComesFirstAndFallsBack) {
    const auto own = root / "own-plugins";
    write_manifest(resources / "plugins" / "calibre-bridge", kBridgeManifest);
    // The folder named here does not exist yet. The steps below add first the plugin folder, then
    // its manifest, and ask again after each.
    env.set("LEKTA_PLUGINS_DIR", own.string());

    // No bridge there, or one without a manifest: the resource folder is used.
    EXPECT_EQ(find_bridge_folder(resources), resources / "plugins" / "calibre-bridge");
    std::filesystem::create_directories(own / "calibre-bridge");
    EXPECT_EQ(find_bridge_folder(resources), resources / "plugins" / "calibre-bridge");

    write_manifest(own / "calibre-bridge", kBridgeManifest);
    EXPECT_EQ(find_bridge_folder(resources), own / "calibre-bridge");
    // The folder from the environment is enough by itself; no resource folder is needed.
    EXPECT_EQ(find_bridge_folder(std::nullopt), own / "calibre-bridge");

    env.set("LEKTA_PLUGINS_DIR", "");
    // The manifest in own-plugins is still there, but the variable no longer names that folder and
    // no resource folder is given, so no place is left to search.
    EXPECT_EQ(find_bridge_folder(std::nullopt), std::nullopt);
}

// Loads the folder with load_plugin directly, which takes no calibre path, so this check also runs
// on machines without calibre.
TEST(ShippedCalibreBridge, ManifestMeetsWhatTheApplicationRequires) {
    auto bridge = load_plugin(kShippedPlugins / "calibre-bridge");
    ASSERT_TRUE(bridge) << plugin_error_display(bridge.error());
    EXPECT_EQ(bridge->manifest.id, "calibre-bridge");
    EXPECT_EQ(bridge->manifest.runtime, PluginRuntime::Subprocess);
    EXPECT_TRUE(bridge->manifest.capabilities.contains(Capability::MetadataRead));
    EXPECT_TRUE(bridge->manifest.capabilities.contains(Capability::CoverFetch));
    struct stat entry{};
    // Fatal on failure, since the mode below means nothing when the entry program cannot be found.
    ASSERT_EQ(::stat((kShippedPlugins / "calibre-bridge" / bridge->manifest.entry).c_str(), &entry), 0);
    // The entry is started as a program of its own, so its owner needs the execute bit; a copy of
    // the tree that loses file modes fails here.
    EXPECT_NE(entry.st_mode & S_IXUSR, 0u);
}

// The real bridge under the real calibre, with no network at all: calibre-debug runs in a
// network namespace of its own, so its own sources fail at once and nothing leaves the machine.
class RealCalibreBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test here meets an empty
        // source.
        if (!std::filesystem::exists("/usr/bin/calibre-debug")) GTEST_SKIP() << "calibre is not installed";
        // Calibre keeps its settings and added plugins in this folder. A temporary one keeps the
        // user's own setup out of the results, and the changes of use_local_shelf out of the
        // user's setup.
        env.set("CALIBRE_CONFIG_DIRECTORY", (root / "calibre-config").string());
        env.set("LEKTA_PLUGINS_DIR", kShippedPlugins.string());
        const auto offline = root / "calibre-debug-offline";
        // Stands in for calibre-debug and hands its arguments on unchanged. A new network
        // namespace has no working connection, and making one needs the privilege for it, usually
        // root. If unshare is refused, the script fails; it never falls back to running calibre
        // with the network.
        write_whole_file(offline, "#!/bin/sh\nexec unshare -n -- /usr/bin/calibre-debug \"$@\"\n");
        ::chmod(offline.c_str(), 0755);
        // No resource folder is passed: the bridge comes from LEKTA_PLUGINS_DIR, so that has to be
        // set by now.
        source = load_calibre_bridge(root / "library", offline, std::nullopt);
        ASSERT_TRUE(source.available()) << source.unavailable_reason;
    }

    // Installs a calibre metadata source that answers from a fixed shelf, offline, in place of
    // calibre's own sources that need the network.
    void use_local_shelf() {
        // To be called before the first hook run that should see the shelf: it changes the calibre
        // configuration that SetUp points to, and that holds until the test ends.
        const auto shelf = root / "local-shelf";
        std::filesystem::create_directories(shelf);
        std::filesystem::copy_file(std::filesystem::path(LEKTA_SOURCE_DIR) / "tests/plugin/local_shelf/__init__.py",
                                   shelf / "__init__.py");
        const std::string folder = testing::shell_quote(shelf.string());
        // Zipping inside the folder puts __init__.py at the top of the archive, where calibre
        // looks for it. The steps are joined by &&, so a failed one stops those after it, and the
        // output of calibre-customize goes to the error stream.
        testing::run_tool("cd " + folder + " && zip -q shelf.zip __init__.py && calibre-customize -a shelf.zip >&2 && "
                          "calibre-customize --disable-plugin Google >&2 && "
                          "calibre-customize --disable-plugin Amazon.com >&2");
    }

    // Sends the same payload for both hooks, with only the title chosen by the test. An error here
    // means that the hook could not be run; a failure the plugin reports itself arrives inside the
    // output and shows up in read_hook_reply.
    PluginResult<PluginOutput> run(Capability capability, const char* hook, const std::string& title) {
        // The empty identifiers are written as an explicit object, because a default JSON value
        // would be sent as null.
        nlohmann::json payload = {{"authors", {"Frank Herbert"}}, {"identifiers", nlohmann::json::object()},
                                  {"timeout", 30}, {"title", title}};
        return run_plugin_hook(*source.plugin, capability, {hook, payload});
    }

    // Members are destroyed in reverse order, so the environment goes before the folder its
    // variables point into.
    TempFolder root;
    ScopedEnv env;
    MetadataSource source;
};

// What the page may see of a lookup: an answer, or the plugin's own message; never a reply it
// cannot read or a crashed bridge.
void expect_clean_failure(const PluginError& error) {
    const std::string text = plugin_error_display(error);
    EXPECT_TRUE(text.starts_with("plugin runtime error: ")) << text;
    // This wording stands for a bridge process that ended with an error, as opposed to one that
    // answered with a message of its own.
    EXPECT_EQ(text.find("plugin exited with error"), std::string::npos) << text;
}

// Either outcome passes for both hooks: a good reply that holds nothing, or a failure in the
// plugin's own words. The hook run itself must succeed in both cases.
TEST_F(RealCalibreBridge, AnswersNothingFoundOrItsOwnMessageWhenNoSourceCanBeReached) {
    auto identify = run(Capability::MetadataRead, "metadata.identify", "Dune");
    ASSERT_TRUE(identify) << plugin_error_display(identify.error());
    auto candidates = read_hook_reply<CandidatesReply>("metadata.identify", *identify);
    if (candidates) EXPECT_TRUE(candidates->candidates.empty());
    else expect_clean_failure(candidates.error());

    auto cover = run(Capability::CoverFetch, "cover.download", "Dune");
    ASSERT_TRUE(cover) << plugin_error_display(cover.error());
    auto image = read_hook_reply<CoverReply>("cover.download", *cover);
    if (image) EXPECT_EQ(image->cover, std::nullopt);
    else expect_clean_failure(image.error());
}

// The bridge's mapping of calibre's Metadata, run under calibre's own Python without any
// source: the test builds the objects, the bridge maps them, the plugin host reads the result.
TEST_F(RealCalibreBridge, MapsCalibreMetadataToCandidatesThePluginHostReads) {
    const auto script = root / "map.py";
    // The first object mixes real values with ones that must vanish: blanks around the title, an
    // author 'Unknown' and an empty 'google' identifier. The second has only placeholders, an
    // index without a series, and no identify_plugin. The script prints the same envelope of ok,
    // data and message that the host reads from a plugin, so the C++ side can parse it unchanged.
    write_whole_file(script, R"(import json, os, sys
from datetime import datetime, timezone
sys.path.insert(0, os.environ['BRIDGE_FOLDER'])
import bridge
from calibre.ebooks.metadata.book.base import Metadata
from calibre.utils.date import UNDEFINED_DATE

class Source:
    name = 'Shelf'

full = Metadata('  Dune ', ['Frank Herbert', 'Unknown'])
full.identify_plugin = Source()
full.publisher = 'Chilton'
full.pubdate = datetime(1965, 8, 1, 23, 30, tzinfo=timezone.utc)
full.series = 'Dune Chronicles'
full.series_index = 2
full.identifiers = {'isbn': '9780441013593', 'google': ''}
full.languages = ['fre', 'eng']
full.tags = ['SF']
full.comments = '<p>Spice.</p>'
merged = Metadata('Unknown', ['Unknown'])
merged.pubdate = UNDEFINED_DATE
merged.series_index = 3
cases = [bridge.raw_candidate(full), bridge.raw_candidate(merged)]
sys.stdout.write(json.dumps({'ok': True, 'data': {'candidates': cases}, 'message': None}))
)");
    // Runs the script directly, not through a hook. Calibre's messages are dropped from the error
    // stream, so that the text read back holds the JSON alone.
    const std::string out = testing::run_tool(
        "BRIDGE_FOLDER=" + testing::shell_quote((kShippedPlugins / "calibre-bridge").string()) +
        " unshare -n -- /usr/bin/calibre-debug -e " + testing::shell_quote(script.string()) + " 2>/dev/null");
    // Read in two steps, as for a real hook: first the envelope, then its data as candidates.
    auto output = deserialize_plugin_output(out);
    ASSERT_TRUE(output) << output.error() << "\n" << out;
    auto reply = read_hook_reply<CandidatesReply>("metadata.identify", *output);
    ASSERT_TRUE(reply) << plugin_error_display(reply.error());
    // Fatal, because both candidates are reached by index below.
    ASSERT_EQ(reply->candidates.size(), 2u);

    const RawCandidate& full = reply->candidates[0];
    EXPECT_EQ(full.source, "Shelf");
    EXPECT_EQ(full.title, "Dune");
    EXPECT_EQ(full.authors, std::vector<std::string>{"Frank Herbert"});
    EXPECT_EQ(full.publisher, "Chilton");
    // The script gives 23:30 UTC on 1 August. Turned into a zone one hour ahead, that would be 2
    // August, so this also checks that the date does not shift.
    EXPECT_EQ(full.published, "1965-08-01");
    EXPECT_EQ(full.series, "Dune Chronicles");
    EXPECT_EQ(full.series_index, 2.0);
    // Two identifiers went in; the one with an empty value is left out, not passed on as an empty
    // text.
    ASSERT_EQ(full.identifiers.size(), 1u);
    EXPECT_EQ(full.identifiers.at("isbn").string, "9780441013593");
    EXPECT_EQ(full.languages, (std::vector<std::string>{"fre", "eng"}));
    EXPECT_EQ(full.tags, std::vector<std::string>{"SF"});
    EXPECT_EQ(full.comments_html, "<p>Spice.</p>");

    // calibre's placeholders are no values, and a merged result names no single source.
    const RawCandidate& merged = reply->candidates[1];
    EXPECT_EQ(merged.source, "Calibre");
    EXPECT_EQ(merged.title, std::nullopt);
    EXPECT_TRUE(merged.authors.empty());
    EXPECT_EQ(merged.published, std::nullopt);
    // The script sets the index to 3 but names no series, and the number does not come through
    // alone.
    EXPECT_EQ(merged.series_index, std::nullopt);
    EXPECT_TRUE(merged.identifiers.empty());
}

// Unlike the offline test, a failure message is not accepted here: with a source that answers,
// each reply must be readable, whether it holds matches or nothing.
TEST_F(RealCalibreBridge, AnswersMatchesAndCoversFromASourceThatCanBeReached) {
    use_local_shelf();
    auto identify = run(Capability::MetadataRead, "metadata.identify", "Dune");
    ASSERT_TRUE(identify) << plugin_error_display(identify.error());
    auto reply = read_hook_reply<CandidatesReply>("metadata.identify", *identify);
    ASSERT_TRUE(reply) << plugin_error_display(reply.error());
    ASSERT_EQ(reply->candidates.size(), 2u);
    const RawCandidate& best = reply->candidates[0];
    EXPECT_EQ(best.source, "Calibre") << "calibre merges every result found with an ISBN";
    EXPECT_EQ(best.title, "Dune");
    EXPECT_EQ(best.authors, std::vector<std::string>{"Frank Herbert"});
    EXPECT_EQ(best.publisher, "Chilton");
    EXPECT_EQ(best.published, "1965-08-10");
    EXPECT_EQ(best.series, "Dune Chronicles");
    EXPECT_EQ(best.series_index, 1.0);
    // Checked before at(), which would throw on a missing key. Other identifiers may be present,
    // as only this one is looked at.
    ASSERT_EQ(best.identifiers.count("isbn"), 1u);
    EXPECT_EQ(best.identifiers.at("isbn").string, "9780441013593");
    EXPECT_EQ(best.languages, std::vector<std::string>{"eng"});
    EXPECT_EQ(best.tags, std::vector<std::string>{"Science Fiction"});
    EXPECT_EQ(best.comments_html, "<p>Spice.</p>");
    EXPECT_EQ(reply->candidates[1].title, "Dune Messiah");
    // A book outside a series has no value here, not an empty text.
    EXPECT_EQ(reply->candidates[1].series, std::nullopt);

    auto cover = run(Capability::CoverFetch, "cover.download", "Dune");
    ASSERT_TRUE(cover) << plugin_error_display(cover.error());
    auto image = read_hook_reply<CoverReply>("cover.download", *cover);
    ASSERT_TRUE(image) << plugin_error_display(image.error());
    ASSERT_TRUE(image->cover.has_value());
    EXPECT_EQ(image->cover->source, "Local Shelf");
    EXPECT_EQ(image->cover->format, "jpeg");
    EXPECT_EQ(image->cover->width, 60u);
    EXPECT_EQ(image->cover->height, 90u);
    // A JPEG file starts with the bytes FF D8 FF; their 24 bits split into 63, 61, 35 and 63,
    // which Base64 writes as "/9j/".
    EXPECT_TRUE(image->cover->data_base64.starts_with("/9j/")) << "a JPEG file in Base64";

    // Sources that were all reached but know no such book: no match, and no cover.
    auto nothing = run(Capability::MetadataRead, "metadata.identify", "Unheard Of");
    ASSERT_TRUE(nothing);
    auto none = read_hook_reply<CandidatesReply>("metadata.identify", *nothing);
    ASSERT_TRUE(none) << plugin_error_display(none.error());
    // An empty list in a good reply is how "no match" is told, so a caller can keep it apart from
    // a failed lookup.
    EXPECT_TRUE(none->candidates.empty());
    auto no_cover = run(Capability::CoverFetch, "cover.download", "Unheard Of");
    ASSERT_TRUE(no_cover);
    auto no_image = read_hook_reply<CoverReply>("cover.download", *no_cover);
    ASSERT_TRUE(no_image) << plugin_error_display(no_image.error());
    EXPECT_EQ(no_image->cover, std::nullopt);
}

}  // namespace
}  // namespace lekta::plugin
