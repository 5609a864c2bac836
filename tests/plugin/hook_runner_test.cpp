/*
 * Runs small throwaway programs as subprocess plugins and checks what run_plugin_hook makes of
 * them: the reply they print, or the exact text of the error. Most tests build a plugin with
 * shell_plugin, change its entry, variables or time-out, and send it cover_request(); expected
 * failures mostly pass through run_error, which gives the displayed text. Tests that touch the
 * disk own a TempFolder, so scripts of one test never meet those of another. The programs need a
 * POSIX system with /bin/sh, and one of them needs /usr/bin/python3.
 */
#include "plugin/hook_runner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <future>
#include <limits>

#include "run_tool.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace lekta::plugin {
namespace {

using namespace std::chrono_literals;
using testing::read_whole_file;
using testing::TempFolder;
using testing::write_whole_file;

// The parent folders are made first, so a caller may name a path in a folder that doesn't exist
// yet. The mode is set after the write because the file is started directly and needs its execute
// bits.
void write_program(const std::filesystem::path& path, const std::string& script) {
    std::filesystem::create_directories(path.parent_path());
    write_whole_file(path, script);
    ::chmod(path.c_str(), 0755);
}

// A subprocess plugin in FOLDER whose entry "run" is the shell script.
Plugin shell_plugin(const std::filesystem::path& folder, const std::string& body,
                    std::set<Capability> capabilities = {Capability::MetadataRead, Capability::CoverFetch}) {
    // The #! line lets the system start the file through sh. BODY may hold several lines.
    write_program(folder / "run", "#!/bin/sh\n" + body + "\n");
    PluginManifest manifest;
    manifest.id = "test";
    manifest.name = "Test";
    manifest.version = "1";
    manifest.runtime = PluginRuntime::Subprocess;
    manifest.entry = "run";
    manifest.capabilities = std::move(capabilities);
    return make_plugin(folder, std::move(manifest));
}

// nlohmann::json makes an object of a braced list whose items are all pairs starting with a
// string, so the outer list becomes an object, while {"A"} becomes an array of one.
HookRequest cover_request() {
    return HookRequest{"cover.download", {{"title", "T"}, {"authors", {"A"}}, {"identifiers", nlohmann::json::object()}, {"timeout", 30}}};
}

// Expects the call to fail and gives the error's text. On a success it records a test failure and
// returns "", so no absent error is read and the caller's comparison fails too.
std::string run_error(const Plugin& plugin, Capability capability = Capability::CoverFetch,
                      HookRequest request = cover_request()) {
    auto output = run_plugin_hook(plugin, capability, std::move(request));
    EXPECT_FALSE(output);
    return output ? "" : plugin_error_display(output.error());
}

// The folder "nowhere" is never created, so a check that touched the entry would give an io error
// instead. The first plugin lacks the capability and also has the Wasm runtime, and the capability
// has to be the one reported; only the last call, with its capability granted, gets as far as the
// runtime.
TEST(HookRunner, ChecksCapabilityThenRuntimeBeforeLookingAtAnyFile) {
    TempFolder folder;
    PluginManifest manifest;
    manifest.id = "x";
    manifest.runtime = PluginRuntime::Wasm;
    manifest.entry = "missing.wasm";
    manifest.capabilities = {Capability::MetadataRead};
    const Plugin no_cover = make_plugin(folder / "nowhere", manifest);
    EXPECT_EQ(run_error(no_cover, Capability::CoverFetch), "capability not granted: CoverFetch");

    manifest.capabilities = {Capability::CoverFetch};
    const Plugin no_metadata = make_plugin(folder / "nowhere", manifest);
    EXPECT_EQ(run_error(no_metadata, Capability::MetadataRead, HookRequest{"metadata.identify", {}}),
              "capability not granted: MetadataRead");
    EXPECT_EQ(run_error(no_metadata, Capability::CoverFetch),
              "plugin runtime error: wasm runtime not yet wired; use subprocess during development");
}

TEST(HookRunner, ConfinesTheEntryToThePluginFolder) {
    TempFolder root;
    const auto folder = root / "plug";
    write_program(root / "outside.sh", "#!/bin/sh\necho '{\"ok\":true}'\n");
    // The path of this folder begins with the same text as "plug", so a plain comparison of string
    // prefixes would take it for a place inside the plugin folder.
    write_program(root / "plug-sibling" / "run", "#!/bin/sh\necho '{\"ok\":true}'\n");
    Plugin plugin = shell_plugin(folder, "echo '{\"ok\":true}'");
    // The link lies inside the folder but leads out of it; it is judged by its target.
    std::filesystem::create_symlink(root / "outside.sh", folder / "link-out");
    // The system walks a path one component at a time, so "sub" has to exist for "./sub/../run" to
    // resolve.
    std::filesystem::create_directory(folder / "sub");

    struct Case {
        std::string entry;
        std::string error;  // empty: runs
    };
    // An absolute entry follows the same rule as a relative one: the one inside the folder runs,
    // the one outside is refused. The refusal quotes the entry as the manifest has it, not the
    // resolved path. A file that doesn't exist gives the system's error rather than a refusal.
    const Case cases[] = {
        {"../outside.sh", "manifest error: entry '../outside.sh' is outside the plugin directory"},
        {"../plug-sibling/run", "manifest error: entry '../plug-sibling/run' is outside the plugin directory"},
        {"link-out", "manifest error: entry 'link-out' is outside the plugin directory"},
        {(root / "outside.sh").string(),
         "manifest error: entry '" + (root / "outside.sh").string() + "' is outside the plugin directory"},
        {"missing", "io error: No such file or directory (os error 2)"},
        {(folder / "run").string(), ""},
        {"./sub/../run", ""},
    };
    for (const auto& c : cases) {
        Plugin variant = plugin;
        variant.manifest.entry = c.entry;
        auto output = run_plugin_hook(variant, Capability::CoverFetch, cover_request());
        if (c.error.empty()) {
            // The streamed text is evaluated only when the expectation fails, so error() isn't
            // called on a success.
            EXPECT_TRUE(output) << c.entry << ": " << plugin_error_display(output.error());
        } else {
            ASSERT_FALSE(output) << c.entry;
            EXPECT_EQ(plugin_error_display(output.error()), c.error);
        }
    }
    Plugin gone = plugin;
    gone.folder = root / "gone";
    EXPECT_EQ(run_error(gone), "io error: No such file or directory (os error 2)");
}

TEST(HookRunner, StartFailuresAreIoErrors) {
    TempFolder folder;
    // The file exists inside the folder, but mode 0644 takes its execute bits away, so starting it
    // fails with EACCES, number 13.
    Plugin plugin = shell_plugin(folder.path(), "echo '{\"ok\":true}'");
    ::chmod((folder / "run").c_str(), 0644);
    EXPECT_EQ(run_error(plugin), "io error: Permission denied (os error 13)");
}

TEST(HookRunner, SendsTheRequestAndRunsInThePluginFolderWithItsVariables) {
    TempFolder folder;
    testing::ScopedEnv env;
    // These are set in the test's own process before the call, which is where the plugin inherits
    // them from.
    env.set("LEKTA_TEST_INHERITED", "from the app");
    env.set("LEKTA_TEST_REPLACED", "app value");
    Plugin plugin = shell_plugin(folder.path(),
                                 "cat > request.json\n"
                                 "printf '{\"ok\":false,\"message\":\"%s|%s|%s|%s\"}' \"$LEKTA_TEST_INHERITED\" "
                                 "\"$LEKTA_TEST_REPLACED\" \"$LEKTA_TEST_OWN\" \"$(pwd -P)\"");
    // Added twice on top of an inherited value: the last one added has to reach the plugin.
    plugin = add_plugin_env(std::move(plugin), "LEKTA_TEST_REPLACED", "first");
    plugin = add_plugin_env(std::move(plugin), "LEKTA_TEST_REPLACED", "plugin value");
    plugin = add_plugin_env(std::move(plugin), "LEKTA_TEST_OWN", "own");

    auto output = run_plugin_hook(plugin, Capability::CoverFetch, cover_request());
    ASSERT_TRUE(output) << plugin_error_display(output.error());
    // A reply with ok false is still a completed run: it comes back as an output, not as an error.
    EXPECT_FALSE(output->ok);
    // The script prints its folder with pwd -P, which resolves symbolic links, so the expected
    // path is made canonical too.
    EXPECT_EQ(output->message, "from the app|plugin value|own|" + std::filesystem::canonical(folder.path()).string());
    // Members sorted whatever order they were built in; no line break at the end.
    EXPECT_EQ(read_whole_file(folder / "request.json"),
              R"({"hook":"cover.download","payload":{"authors":["A"],"identifiers":{},"timeout":30,"title":"T"}})");
}

TEST(HookRunner, APythonPluginAnswersFromItsRequest) {
    TempFolder folder;
    // The empty shell script only serves to get the manifest built; the Python program then
    // replaces it at the same path.
    Plugin plugin = shell_plugin(folder.path(), "");
    write_program(folder / "run", R"(#!/usr/bin/python3
import json, sys
request = json.load(sys.stdin)
print("looking up", request["payload"]["title"], file=sys.stderr)
cover = {"source": request["hook"], "format": "png", "width": len(request["payload"]["authors"]),
         "height": request["payload"]["timeout"], "data_base64": request["payload"]["title"]}
print(json.dumps({"ok": True, "data": {"cover": cover}}))
)");
    auto output = run_plugin_hook(plugin, Capability::CoverFetch, cover_request());
    ASSERT_TRUE(output) << plugin_error_display(output.error());
    auto reply = read_hook_reply<CoverReply>("cover.download", *output);
    ASSERT_TRUE(reply) << plugin_error_display(reply.error());
    // The source is the hook name, the width the number of authors (1), the height the time-out
    // (30) and the data the title; only the format is fixed by the script. The line printed to
    // stderr leaves the reply untouched.
    EXPECT_EQ(reply->cover, (CoverImage{"cover.download", "png", 1, 30, "T"}));
}

TEST(HookRunner, RequestTextEscapesAndNumbers) {
    nlohmann::json payload = nlohmann::json::object();
    payload["z"] = "tab\t \x01 / é \"q\" \\";
    payload["a"] = {2.0, 0.1, 1e16, std::numeric_limits<double>::infinity(), -3, nullptr, true};
    payload["B"] = nlohmann::json::object({{"y", 1}, {"x", 2}});
    EXPECT_EQ(hook_request_text(HookRequest{"h", payload}),
              "{\"hook\":\"h\",\"payload\":{\"B\":{\"x\":2,\"y\":1},\"a\":[2.0,0.1,1e+16,null,-3,null,true],"
              "\"z\":\"tab\\t \\u0001 / é \\\"q\\\" \\\\\"}}");
}

TEST(HookRunner, ReadsWhatThePluginPrintsAndHowItEnded) {
    struct Case {
        const char* script;
        std::string error;  // empty: a PluginOutput with ok true
    };
    // The scripts empty their stdin first, so the result doesn't hang on a failed write.
    // {"ok":true} is 11 characters long, which puts the second reply's brace at column 12. A valid
    // reply doesn't save a plugin that exits with 2: the error carries its stderr, with the
    // invalid byte \377 replaced by U+FFFD. Death by a signal is reported in the same way.
    const Case cases[] = {
        {"cat >/dev/null; echo '{\"ok\":true,\"data\":{\"cover\":null}}'", ""},
        {"cat >/dev/null; echo 'working...' >&2; printf '{\"ok\":true}'", ""},
        {"cat >/dev/null; printf '\\n {\"ok\":true} \\r\\n\\t'", ""},
        {"cat >/dev/null", "json error: EOF while parsing a value at line 1 column 0"},
        {"cat >/dev/null; echo '{\"ok\":true}{\"ok\":true}'",
         "json error: syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 12"},
        {"cat >/dev/null; echo '{\"data\":1}'", "json error: missing field `ok` at line 1 column 10"},
        {"cat >/dev/null; exit 1", "plugin runtime error: plugin exited with error: "},
        {"cat >/dev/null; echo '{\"ok\":true}'; printf 'bad \\377 input\\n' >&2; exit 2",
         "plugin runtime error: plugin exited with error: bad \xEF\xBF\xBD input\n"},
        {"cat >/dev/null; echo 'dying' >&2; kill -KILL $$", "plugin runtime error: plugin exited with error: dying\n"},
    };
    TempFolder root;
    int n = 0;
    for (const auto& c : cases) {
        Plugin plugin = shell_plugin(root / std::to_string(n++), c.script);
        auto output = run_plugin_hook(plugin, Capability::CoverFetch, cover_request());
        if (c.error.empty()) {
            ASSERT_TRUE(output) << c.script << ": " << plugin_error_display(output.error());
            EXPECT_TRUE(output->ok);
        } else {
            ASSERT_FALSE(output) << c.script;
            EXPECT_EQ(plugin_error_display(output.error()), c.error) << c.script;
        }
    }
}

TEST(HookRunner, KillsAPluginThatOutlivesItsTimeOut) {
    TempFolder folder;
    // A complete reply is printed before the sleep, and the time-out still wins. With exec, sleep
    // takes the shell's place, so the process to be killed is the one that sleeps.
    Plugin plugin = shell_plugin(folder.path(), "echo '{\"ok\":true}'\nexec sleep 30");
    plugin.timeout = 300ms;
    EXPECT_EQ(run_error(plugin), "plugin runtime error: plugin timed out");
}

TEST(HookRunner, EndsAPluginWhoseOutputIsFarTooLarge) {
    TempFolder folder;
    // 64 MiB is 67,108,864 bytes, so 70,000,000 goes past the limit.
    Plugin plugin = shell_plugin(folder.path(), "exec head -c 70000000 /dev/zero");
    EXPECT_EQ(run_error(plugin), "plugin runtime error: plugin output exceeds 64 MiB");
}

TEST(HookRunner, AFailedWriteIsReportedAheadOfTheExitStatus) {
    TempFolder folder;
    // The script never reads its stdin, so the large request breaks the pipe, and it also ends
    // with status 1 and a message. Of the two faults the write error is the one reported.
    Plugin plugin = shell_plugin(folder.path(), "echo 'refused' >&2; exit 1");
    HookRequest big = cover_request();
    big.payload["title"] = std::string(2'000'000, 't');
    EXPECT_EQ(run_error(plugin, Capability::CoverFetch, std::move(big)), "io error: Broken pipe (os error 32)");
}

// The pipe breaks here as well, but the plugin ends with status 0 and a valid reply, and that
// counts as a success. A failed write therefore can't be returned at once; how the plugin ended
// has to be known first.
TEST(HookRunner, APluginMayAnswerWithoutReadingItsRequest) {
    TempFolder folder;
    Plugin plugin = shell_plugin(folder.path(), "echo '{\"ok\":true}'");
    HookRequest big = cover_request();
    // Far more than a pipe holds: the plugin has ended before the request is written.
    big.payload["title"] = std::string(2'000'000, 't');
    auto output = run_plugin_hook(plugin, Capability::CoverFetch, std::move(big));
    EXPECT_TRUE(output) << plugin_error_display(output.error());
}

TEST(HookRunner, CallsRunSideBySide) {
    TempFolder folder;
    const Plugin plugin = shell_plugin(folder.path(), "cat >/dev/null; sleep 0.2; echo '{\"ok\":true,\"data\":7}'");
    // Declared after the plugin and so destroyed before it: the future of a std::async call waits
    // in its destructor, which keeps the shared plugin alive for running calls even when an
    // assertion leaves the test early.
    std::vector<std::future<PluginResult<PluginOutput>>> calls;
    for (int i = 0; i < 4; ++i) {
        // Without std::launch::async the library could put the calls off until get() and run them
        // one after another.
        calls.push_back(std::async(std::launch::async,
                                   [&plugin] { return run_plugin_hook(plugin, Capability::CoverFetch, cover_request()); }));
    }
    for (auto& call : calls) {
        auto output = call.get();
        ASSERT_TRUE(output);
        EXPECT_EQ(output->data.unsigned_, 7u);
    }
}

}  // namespace
}  // namespace lekta::plugin
