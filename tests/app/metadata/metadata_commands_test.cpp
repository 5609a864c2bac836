// The lookup commands through the real dispatcher and the real bridge loader, over a real
// library, with a stand-in calibre bridge in place of calibre.

#include "app/metadata/metadata_commands.hpp"

#include <chrono>
#include <future>
#include <variant>

#include <gtest/gtest.h>

#include "app/dispatch/dispatcher.hpp"
#include "app/shell/shell_commands.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "scoped_env.hpp"
#include "stand_in_bridge.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::StandInBridge;
using testing::TempFolder;

// Each test gets its own folder, library and bridge. SetUp stores one book and prepares the state,
// but there is no dispatcher until start or start_with_bridge has run, so one of them must come
// before send, call or find. A test then sets the bridge's reply, sends a command and compares the
// answer as text.
class MetadataCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // This is the folder the bridge member was built on. It must be set before
        // start_with_bridge loads the bridge.
        env.set("LEKTA_PLUGINS_DIR", (root / "plugins").string());
        // An empty file is enough to stand for the program, as the bridge runs in its place.
        testing::write_whole_file(root / "calibre-debug", "");
        std::filesystem::create_directories(root / "library");
        auto library = open_library(root / "library");
        ASSERT_TRUE(library) << library.error().message;
        Metadata dune;
        // The spaces, the urn prefix and the calibre number are there to be tidied away, so the
        // request seen by the plugin shows whether the query was built from the book or copied
        // from it.
        dune.title = "  Dune ";
        dune.authors = {"Frank Herbert"};
        dune.identifiers = {"urn:isbn:978-0-441-01359-3", "calibre:12", "OCLC: 5"};
        {
            // The inner block ends the lock before the library is handed to the state, where the
            // commands take it themselves.
            auto guard = (*library)->lock();
            ASSERT_TRUE(guard);
            auto added = (*guard)->connection.execute(
                "INSERT INTO books (uuid, metadata, added_at) VALUES ('u1', ?1, '2024-01-02 03:04:05')", metadata_to_json(dune));
            ASSERT_TRUE(added) << added.error().message;
            // The row id belongs to the connection, so it is read under the same lock as the
            // insert.
            book_id = (*guard)->connection.last_insert_rowid();
        }
        state = std::make_shared<AppState>();
        state->library_handle = *library;
    }

    // The source is put in the state and the commands are registered before the table is moved
    // into the dispatcher; nothing is added to the table after that. The source passed in decides
    // whether the lookups are available.
    void start(plugin::MetadataSource source) {
        state->metadata_source = std::move(source);
        CommandTable table;
        register_shell_commands(table);
        register_metadata_commands(table);
        dispatcher = std::make_unique<Dispatcher>(std::make_shared<CommandTable>(std::move(table)));
        dispatcher->manage(std::make_shared<Sync>());
        dispatcher->manage(state);
    }

    // The ASSERT leaves just this helper, not the calling test, but it still marks the test as
    // failed and shows the loader's reason.
    void start_with_bridge() {
        start(plugin::load_calibre_bridge(root / "library", root / "calibre-debug", std::nullopt));
        ASSERT_TRUE(state->metadata_source.available()) << state->metadata_source.unavailable_reason;
    }

    // The answer, to be read with text_of once it came.
    std::shared_future<CommandReply> send(const std::string& name, const std::string& args) {
        // The callback shares ownership of the promise, so the promise is still there if the reply
        // comes after send has returned.
        auto answer = std::make_shared<std::promise<CommandReply>>();
        std::shared_future<CommandReply> future = answer->get_future().share();
        EXPECT_TRUE(dispatcher->run(name, args, [answer](CommandReply reply) { answer->set_value(std::move(reply)); }));
        return future;
    }

    static std::string text_of(const std::shared_future<CommandReply>& future) {
        // A command that never answers becomes the text "timed out" after 20 seconds, so the
        // comparison fails and the test run does not hang.
        if (future.wait_for(20s) != std::future_status::ready) return "timed out";
        const CommandReply& reply = future.get();
        if (auto* json = std::get_if<webview::JsonReply>(&reply)) return json->json;
        // The prefix keeps an error apart from a JSON answer with the same words.
        return "error:" + std::get<webview::ErrorReply>(reply).text;
    }

    std::string call(const std::string& name, const std::string& args) { return text_of(send(name, args)); }

    std::string find() { return call("find_metadata", "{\"bookId\":" + std::to_string(book_id) + "}"); }

    // The order of these members matters. The bridge's path is made from root, so root comes
    // first, and destruction runs backwards: the dispatcher goes before the state and the folder
    // that its commands use.
    ScopedEnv env;
    TempFolder root;
    StandInBridge bridge{root / "plugins"};
    std::int64_t book_id = 0;
    std::shared_ptr<AppState> state;
    std::unique_ptr<Dispatcher> dispatcher;
};

// The title has outer spaces and uuid is a type that a book's query leaves out, so any tidying on
// the way to the plugin would show.
constexpr const char* kQuery = R"({"query":{"title":" Dune ","authors":["Frank Herbert"],"identifiers":{"uuid":"u-1"}}})";

TEST_F(MetadataCommands, WithoutCalibreEveryCommandAnswersTheReasonWithoutReadingTheBook) {
    // With no path to the program the loader still returns a source, one that is unavailable and
    // carries the reason.
    start(plugin::load_calibre_bridge(root / "library", std::nullopt, std::nullopt));
    const std::string reason = "Install Calibre (calibre-ebook.com) to look up metadata and covers.";
    EXPECT_EQ(call("metadata_sources_status", "{}"), R"({"available":false,"message":")" + reason + "\"}");
    // A book that does not exist, and a poisoned library: the reason comes first.
    try {
        // The exception destroys the guard while the stack unwinds, and that is what poisons the
        // lock. A command that touched the library after this would answer with a different error.
        auto guard = state->library_handle->lock();
        throw std::runtime_error("a body failed");
    } catch (const std::runtime_error&) {
    }
    // Book 999 does not exist, so a command that read the book first would answer "book 999 not
    // found".
    EXPECT_EQ(call("find_metadata", R"({"bookId":999})"), "error:" + reason);
    EXPECT_EQ(call("fetch_cover", kQuery), "error:" + reason);
    EXPECT_EQ(bridge.last("last-request"), "") << "the plugin never ran";
}

TEST_F(MetadataCommands, FindMetadataAnswersTheUsableMatchesOrTheFailureText) {
    start_with_bridge();
    EXPECT_EQ(call("metadata_sources_status", "{}"), R"({"available":true,"message":null})");
    EXPECT_EQ(call("find_metadata", R"({"bookId":999})"), "error:book 999 not found");
    // The text "1" is not converted to a number. The arguments are checked before the command does
    // its work, and the error names the argument and the command.
    EXPECT_EQ(call("find_metadata", R"({"bookId":"1"})"),
              "error:invalid args `bookId` for command `find_metadata`: invalid type: string \"1\", expected i64");

    struct Case {
        std::string output;
        std::string answer;
    };
    // In the second case the blank title is dropped, the numeric ISBN becomes text, the position 2
    // goes because there is no series, and the first language wins. A failure without a message
    // gets a text that names the hook.
    const Case cases[] = {
        {R"({"ok":true,"data":{"candidates":[]}})", "[]"},
        {R"({"ok":true,"data":{"candidates":[{"source":"S","title":" "},)"
         R"({"source":"Shelf","title":"Dune ","authors":["Frank Herbert"],"series_index":2,"languages":["fre","eng"],)"
         R"("identifiers":{"isbn":9780441013593,"google":null,"asin":"  "}}]}})",
         R"([{"source":"Shelf","metadata":{"title":"Dune","authors":["Frank Herbert"],"language":"fre","publisher":null,)"
         R"("description":null,"identifiers":["isbn:9780441013593"],"series":null,"series_index":null,"tags":[],)"
         R"("published":null},"cover_query":{"title":"Dune","authors":["Frank Herbert"],)"
         R"("identifiers":{"isbn":"9780441013593"}}}])"},
        {R"({"ok":false})", "error:plugin runtime error: metadata.identify failed without a message"},
        {R"({"ok":false,"message":"No sources"})", "error:plugin runtime error: No sources"},
    };
    for (const auto& c : cases) {
        // The bridge was loaded once, yet each new reply takes effect, so the plugin is run afresh
        // for every lookup.
        bridge.reply_identify(c.output);
        EXPECT_EQ(find(), c.answer) << c.output;
    }
    // The query from the stored book: trimmed title, searchable identifiers only.
    EXPECT_EQ(bridge.last("last-request"),
              R"({"hook":"metadata.identify","payload":{"authors":["Frank Herbert"],)"
              R"("identifiers":{"isbn":"9780441013593","oclc":"5"},"timeout":30,"title":"Dune"}})");

    bridge.reply_identify(R"({"ok":true,"data":{}})");
    // The find after << runs only if the check fails, so a passing check makes one lookup.
    EXPECT_TRUE(find().starts_with("error:json error: missing field `candidates`")) << find();
    bridge.reply_identify("not json");
    EXPECT_TRUE(find().starts_with("error:json error: ")) << find();
}

TEST_F(MetadataCommands, FetchCoverAnswersTheImageOrNull) {
    start_with_bridge();
    struct Case {
        std::string output;
        std::string answer;
    };
    // A cover that is null and one that is missing both answer null, which is not an error. A
    // found cover is written in the app's own member order, with source first, whatever order the
    // plugin used.
    const Case cases[] = {
        {R"({"ok":true,"data":{"cover":null}})", "null"},
        {R"({"ok":true,"data":{}})", "null"},
        {R"({"ok":true,"data":{"cover":{"data_base64":"iVBO","height":2,"width":1,"format":"png","source":"Shelf"}}})",
         R"({"source":"Shelf","format":"png","width":1,"height":2,"data_base64":"iVBO"})"},
        {R"({"ok":false})", "error:plugin runtime error: cover.download failed without a message"},
    };
    for (const auto& c : cases) {
        bridge.reply_cover(c.output);
        EXPECT_EQ(call("fetch_cover", kQuery), c.answer) << c.output;
    }
    // The query reaches the plugin exactly as given.
    EXPECT_EQ(bridge.last("last-request"),
              R"({"hook":"cover.download","payload":{"authors":["Frank Herbert"],"identifiers":{"uuid":"u-1"},)"
              R"("timeout":30,"title":" Dune "}})");
    bridge.reply_cover(R"({"ok":true,"data":{"cover":null}})");
    // Without a title the command still works, and the plugin is sent null for it. Authors may be
    // empty but not missing, as the last check shows.
    EXPECT_EQ(call("fetch_cover", R"({"query":{"authors":[],"identifiers":{}}})"), "null");
    EXPECT_EQ(bridge.last("last-request"),
              R"({"hook":"cover.download","payload":{"authors":[],"identifiers":{},"timeout":30,"title":null}})");
    EXPECT_EQ(call("fetch_cover", R"({"query":{"title":"T","identifiers":{}}})"),
              "error:invalid args `query` for command `fetch_cover`: missing field `authors`");
}

TEST_F(MetadataCommands, ALookupWaitingOnItsPluginHoldsUpNothingElse) {
    start_with_bridge();
    bridge.reply_identify(R"({"ok":true,"data":{"candidates":[{"source":"S","title":"Dune"}]}})");
    // The hold must be in place before the lookup is sent, or the lookup could finish before the
    // other commands have started.
    bridge.hold();
    auto waiting = send("find_metadata", "{\"bookId\":" + std::to_string(book_id) + "}");
    // The held lookup has read its book and is in its plugin before the others start.
    for (int i = 0; i < 400 && bridge.last("last-request").empty(); ++i) std::this_thread::sleep_for(25ms);
    // No cover reply was set, and the bridge's own gives null. The answer arrives although the
    // first lookup is still held, so neither the dispatcher nor the library lock is blocked by it.
    EXPECT_EQ(call("fetch_cover", kQuery), "null");
    EXPECT_EQ(call("metadata_sources_status", "{}"), R"({"available":true,"message":null})");
    // Waiting zero seconds just asks for the state: the first lookup is still unanswered after the
    // two later commands have been.
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    // Must come before text_of, which would otherwise wait its 20 seconds and report a timeout.
    bridge.release();
    EXPECT_TRUE(text_of(waiting).starts_with(R"([{"source":"S","metadata":{"title":"Dune")")) << text_of(waiting);
}

}  // namespace
}  // namespace lekta::app
