/*
 * Runs commands by name through the dispatcher and checks their answers, the wake-ups they leave
 * for sync and what a failure does to the library lock. The fixture opens a library in a temporary
 * folder, registers the shell commands and a few test bodies in a table, and moves that table into
 * the dispatcher. A test then calls manage() to hand over the state, or leaves it out to see the
 * refusal. Answers arrive through a callback, which call() waits for and turns into text. The link
 * tests at the end need none of this and call their functions directly.
 */
#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "app/dispatch/dispatcher.hpp"
#include "app/shell/shell_commands.hpp"
#include "app/dispatch/with_library.hpp"
#include "core/db/library.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;
using lekta::testing::TempFolder;

// The answer's text: the JSON, "bytes:<n>", or "error:<text>".
std::string text_of(const CommandReply& reply) {
    if (auto* json = std::get_if<webview::JsonReply>(&reply)) return json->json;
    if (auto* bytes = std::get_if<webview::BytesReply>(&reply)) return "bytes:" + std::to_string(bytes->bytes.size());
    // Whatever is neither JSON nor bytes is taken as an error; std::get would throw if the reply
    // held something else.
    return "error:" + std::get<webview::ErrorReply>(reply).text;
}

class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto library = open_library(folder_.path());
        ASSERT_TRUE(library) << library.error().message;
        state_ = std::make_shared<AppState>();
        state_->library_handle = *library;
        // A reason set here makes metadata_sources_status answer without a bridge, which a later
        // test uses as a command that does not touch the library.
        state_->metadata_source.unavailable_reason = "The Calibre bridge plugin is missing from this build.";
        sync_ = std::make_shared<Sync>();

        CommandTable table;
        register_shell_commands(table);
        // Library bodies that change rows, fail after changing rows, or only read.
        auto library_body = [](bool change, bool fail) {
            // Captured by value because the body runs on the pool long after library_body has
            // returned.
            return [change, fail](const CommandContext& context) -> CommandReply {
                auto state = context.app_state();
                if (!state) return error_reply(state.error());
                // Passing the sync object is what lets a change to the library wake it. The two
                // throwing commands below pass nullptr.
                auto done = with_library(**state, context.sync.get(), [&](Library& library) -> CoreResult<int> {
                    if (change) {
                        // The values are random, so the command can run twice in one test and add
                        // a new row each time.
                        auto changed = library.connection.execute_batch(
                            "INSERT INTO collections (uuid, name, name_key) VALUES (lower(hex(randomblob(16))), hex(randomblob(8)), hex(randomblob(8)))");
                        if (!changed) return std::unexpected(changed.error());
                    }
                    // Fails after the insert, to show that a change wakes sync even when the
                    // command ends in an error.
                    if (fail) return std::unexpected(CoreError::not_found("book 7"));
                    return 1;
                });
                return done ? null_reply() : error_reply(done.error());
            };
        };
        table.add("change_rows", RunsOn::Pool, library_body(true, false));
        table.add("change_then_fail", RunsOn::Pool, library_body(true, true));
        table.add("read_only", RunsOn::Pool, library_body(false, false));
        // Runs out of memory halfway through a write transaction.
        table.add("exhaust_memory", RunsOn::Pool, [](const CommandContext& context) -> CommandReply {
            auto state = context.app_state();
            // The state is used without a check, so this command needs manage() to have been
            // called.
            auto done = with_library(**state, nullptr, [](Library& library) -> CoreResult<int> {
                auto transaction = Transaction::begin(library.connection);
                if (!transaction) return std::unexpected(transaction.error());
                (void)library.connection.execute("INSERT INTO series_marks (name) VALUES ('half done')");
                // Thrown while the transaction is still open and no commit has been reached, so
                // the inserted row must be gone afterwards.
                throw std::bad_alloc();
            });
            return done ? null_reply() : error_reply(done.error());
        });
        table.add("throw_inside", RunsOn::Pool, [](const CommandContext& context) -> CommandReply {
            auto state = context.app_state();
            auto done = with_library(**state, nullptr, [](Library&) -> CoreResult<int> {
                // Unlike a failed allocation, this exception stands for a broken invariant and has
                // to leave the lock poisoned.
                throw std::runtime_error("broken invariant");
            });
            return done ? null_reply() : error_reply(done.error());
        });
        dispatcher_ = std::make_unique<Dispatcher>(std::make_shared<CommandTable>(std::move(table)));
    }

    void manage() {
        dispatcher_->manage(sync_);
        dispatcher_->manage(state_);
    }

    // Runs a command and waits for its answer; "unknown" when the name is not known.
    std::string call(const std::string& name, const std::string& args = "{}") {
        std::promise<CommandReply> answer;
        auto future = answer.get_future();
        // run returns false for an unknown name, and then there is no answer to wait for.
        // Otherwise the reply, which may come from a pool thread, reaches this one through the
        // promise.
        if (!dispatcher_->run(name, args, [&](CommandReply reply) { answer.set_value(std::move(reply)); }))
            return "unknown";
        if (future.wait_for(10s) != std::future_status::ready) return "timed out";
        return text_of(future.get());
    }

    TempFolder folder_;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<Sync> sync_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(DispatcherTest, NamesAreMatchedWholeAndByteForByte) {
    manage();
    // Near misses of real names: a beginning only, another case, a space or an underscore too
    // many, and the empty name.
    for (const char* name : {"sync", "Library_info", "library_info ", "library_info_", "a_name_of_24_bytes_long_",
                             "plugin:window|set_theme", ""})
        EXPECT_EQ(call(name), "unknown") << name;
    // A known name still answers, so the refusals above come from the names and not from the
    // setup.
    EXPECT_EQ(call("sync_status"), R"({"state":"unavailable"})");
}

TEST_F(DispatcherTest, StateAskedForBeforeItIsManaged) {
    // The two commands ask for different objects, and each error names the field that is missing:
    // state here, sync below.
    EXPECT_EQ(call("library_info"),
              "error:state not managed for field `state` on command `library_info`. You must call `.manage()` "
              "before using this command");
    EXPECT_EQ(call("sync_now"),
              "error:state not managed for field `sync` on command `sync_now`. You must call `.manage()` "
              "before using this command");
}

TEST_F(DispatcherTest, WakesSyncOnlyWhenTheLibraryChanged) {
    manage();
    // A null answer means that the text is not compared; library_info includes the folder's path,
    // which differs on each run.
    struct Case {
        const char* command;
        const char* answer;
        bool wakes;
    } cases[] = {
        {"read_only", "null", false},
        {"library_info", nullptr, false},
        {"change_rows", "null", true},
        {"change_then_fail", "error:not found: book 7", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Takes any wake-up left by the row before, which would otherwise be counted for this
        // command.
        sync_->wake_signal().wait_for(0ms);  // nothing pending
        std::string answer = call(c.command);
        if (c.answer) {
            EXPECT_EQ(answer, c.answer);
        }
        EXPECT_EQ(sync_->wake_signal().pending(), c.wakes);
    }
}

TEST_F(DispatcherTest, ManyChangesLeaveOneWakeUpPending) {
    manage();
    call("change_rows");
    call("change_rows");
    // The first wait takes the pending wake-up and the second finds none: the two changes were
    // merged into one signal.
    EXPECT_TRUE(sync_->wake_signal().wait_for(0ms));
    EXPECT_FALSE(sync_->wake_signal().wait_for(0ms));
}

// The order matters. Poisoning lasts for the rest of the test, so the command that throws comes
// after all those that must leave the library usable.
TEST_F(DispatcherTest, AnErrorResultOrFailedAllocationNeverPoisonsButAThrowDoes) {
    manage();
    EXPECT_EQ(call("change_then_fail"), "error:not found: book 7");
    EXPECT_EQ(call("read_only"), "null");
    // A failed allocation is that command's error; its transaction was rolled back.
    EXPECT_EQ(call("exhaust_memory"), "error:io error: Cannot allocate memory (os error 12)");
    EXPECT_EQ(call("read_only"), "null");
    {
        // The block ends the guard before the next command is called, as that command needs the
        // same lock.
        auto guard = state_->library_handle->lock();
        ASSERT_TRUE(guard);
        auto marks = (*guard)->connection.prepare("SELECT count(*) FROM series_marks");
        ASSERT_TRUE(marks && marks->step().value_or(false));
        // No row may be left from the insert that ran before the allocation failed.
        EXPECT_EQ(marks->column_int64(0).value(), 0);
    }
    // The command that throws gets the exception's text; later ones see only the poisoned lock.
    EXPECT_EQ(call("throw_inside"), "error:the command throw_inside failed: broken invariant");
    EXPECT_EQ(call("read_only"), "error:poisoned lock: another task failed inside");
    EXPECT_EQ(call("library_info"), "error:poisoned lock: another task failed inside");
    // A command that does not use the library keeps working after the lock is poisoned.
    EXPECT_EQ(call("metadata_sources_status"),
              R"({"available":false,"message":"The Calibre bridge plugin is missing from this build."})");
}

TEST_F(DispatcherTest, LibraryInfoShowsTheFolderAsText) {
    manage();
    // The path is copied while the temporary guard holds the lock. The guard goes at the end of
    // this statement, before the command below takes the lock.
    auto folder = std::string((*state_->library_handle->lock())->folder->native());
    EXPECT_EQ(call("library_info"), R"({"folder":")" + folder + R"(","version":"1.6.0"})");
    EXPECT_EQ(call("open_link", R"({"url": 7})"),
              "error:invalid args `url` for command `open_link`: invalid type: integer `7`, expected a string");
}

TEST(OutsideLinks, OnlyWebAndMailLinksInAnyCase) {
    struct Case {
        const char* url;
        bool accepted;
    } cases[] = {
        {"https://lekta.app/help", true}, {"HTTPS://LEKTA.APP", true}, {"Mailto:help@lekta.app", true},
        {"http://x", true},              {"https://", true},          {"ftp://x", false},
        {"file:///etc/passwd", false},   {"https:/one-slash", false}, {"", false},
        {"javascript:alert(1)", false},  {" https://x", false},
    };
    for (const auto& c : cases) {
        auto checked = check_outside_link(c.url);
        EXPECT_EQ(checked.has_value(), c.accepted) << c.url;
        if (!c.accepted) {
            EXPECT_EQ(checked.error(), std::string("Lekta does not open links like ") + c.url);
        }
    }
}

// A mail program attaches the local files that a mailto: link names in attach= fields.
TEST(OutsideLinks, MailLinksLoseTheirAttachments) {
    // Field names are compared after percent-decoding, without surrounding spaces and in any case,
    // so %61ttach counts as attach. The whole name has to match, which leaves attachments and
    // attach_me alone. When no field remains the question mark goes too, and links other than
    // mailto: pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@b.c?subject=Hi&attach=/home/u/.ssh/id_rsa&body=x", "mailto:a@b.c?subject=Hi&body=x"},
        {"MAILTO:a@b.c?ATTACHMENT=file:///etc/passwd", "MAILTO:a@b.c"},
        {"mailto:a@b.c?%61ttach=x&subject=S", "mailto:a@b.c?subject=S"},
        {"mailto:a@b.c?attach&cc=d@e.f", "mailto:a@b.c?cc=d@e.f"},
        {"mailto:a@b.c?%20Attach%20=x", "mailto:a@b.c"},
        {"mailto:a@b.c?attachments=x&attach_me=y", "mailto:a@b.c?attachments=x&attach_me=y"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"https://lekta.app/?attach=x", "https://lekta.app/?attach=x"},
    };
    for (const auto& [url, passed] : cases) EXPECT_EQ(without_mail_attachments(url), passed) << url;
}

}  // namespace
}  // namespace lekta::app
