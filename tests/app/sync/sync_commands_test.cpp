// The sync settings commands through the real dispatcher on a real library: what they store,
// answer and refuse, and when they wake the sync task.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "sync_device.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;
using lekta::testing::SyncDevice;

// Each test sends commands by name with JSON arguments to a SyncDevice and compares the answer
// text, the rows left in the library, and whether the sync task's wake signal was raised. No test
// here starts the sync task or runs a round, so the signal is left for call() to read. GoogleTest
// builds a new fixture for each test, so settings written by one test do not reach the next.
class SyncSettings : public ::testing::Test {
protected:
    // The answer and whether the sync task was woken.
    std::pair<std::string, bool> call(const std::string& name, const std::string& args) {
        // Takes any wake-up left by an earlier step, so that the flag returned below belongs to
        // this command alone.
        d.sync().wake_signal().wait_for(0ms);
        std::string answer = d.call(name, args);
        return {answer, d.sync().wake_signal().wait_for(0ms)};
    }
    // A row arrives as its columns joined by a bar, as in "keep|yes". Sorting by name makes the
    // comparison independent of the order of the writes.
    std::vector<std::string> meta() { return d.rows("SELECT name, value FROM sync_meta ORDER BY name"); }

    // The tests pass no session, since the settings commands must work without one.
    SyncDevice d{"http://127.0.0.1:9", std::nullopt};
};

TEST_F(SyncSettings, SwitchesAndKeepWriteTheirRowAndWakeEveryTime) {
    using Answer = std::pair<std::string, bool>;
    // With no row stored yet the answer is false, and a command that only reads does not wake the
    // task.
    EXPECT_EQ(call("keeps_all_books", "{}"), (Answer{"false", false}));
    EXPECT_EQ(call("set_sync", R"({"on":false})"), (Answer{"null", true}));
    EXPECT_EQ(call("set_sync", R"({"on":false})"), (Answer{"null", true}));  // the same value still wakes
    EXPECT_EQ(call("set_keeps_all_books", R"({"keep":true})"), (Answer{"null", true}));
    // The switch is stored inverted: {"on":false} gives "off|yes", and {"on":true} further down
    // gives "off|no" in the same row.
    EXPECT_EQ(meta(), (std::vector<std::string>{"keep|yes", "off|yes"}));
    EXPECT_EQ(call("keeps_all_books", "{}"), (Answer{"true", false}));
    EXPECT_EQ(call("set_sync", R"({"on":true})"), (Answer{"null", true}));
    EXPECT_EQ(call("set_keeps_all_books", R"({"keep":false})"), (Answer{"null", true}));
    EXPECT_EQ(meta(), (std::vector<std::string>{"keep|no", "off|no"}));
    EXPECT_EQ(call("keeps_all_books", "{}"), (Answer{"false", false}));

    // Refused before the library is locked.
    d.sql("DELETE FROM sync_meta");
    // A missing member, a string and the number 1 are all refused; none of them is converted to a
    // boolean.
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"set_sync", "{}"}, {"set_sync", R"({"on":"yes"})"}, {"set_keeps_all_books", R"({"keep":1})"}}) {
        const auto [answer, woke] = call(name, args);
        EXPECT_TRUE(answer.starts_with("error:invalid args `")) << answer;
        EXPECT_FALSE(woke) << name << " " << args;
    }
    EXPECT_EQ(meta(), std::vector<std::string>{});
}

TEST_F(SyncSettings, SyncWithThisAccountEmptiesTheStoreAndWakesOnlyWhenItDeletedRows) {
    using Answer = std::pair<std::string, bool>;
    // Both tables are still empty, so nothing is deleted and the task is not woken.
    EXPECT_EQ(call("sync_with_this_account", "{}"), (Answer{"null", false}));
    d.call("mark_series", R"({"name":"Dune","starred":true})");
    d.sql(R"(INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('series', 'dune', '{}', '[]'))");
    for (const char* name : {"account", "library", "cursor"}) d.sql("INSERT INTO sync_meta VALUES (?1, 'x')", std::string(name));
    call("set_sync", R"({"on":false})");
    call("set_keeps_all_books", R"({"keep":true})");

    EXPECT_EQ(call("sync_with_this_account", "{}"), (Answer{"null", true}));
    EXPECT_EQ(meta(), std::vector<std::string>{});
    EXPECT_EQ(d.rows("SELECT key FROM sync_items"), std::vector<std::string>{});
    // The keep row went with the others, so the answer falls back to false.
    EXPECT_EQ(call("keeps_all_books", "{}"), (Answer{"false", false}));
    // The library itself is untouched.
    EXPECT_EQ(d.rows("SELECT name FROM series_marks"), std::vector<std::string>{"Dune"});
}

TEST_F(SyncSettings, AFailedBatchAnswersItsErrorAndLeavesNoTransactionOpen) {
    d.sql(R"(INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('series', 'dune', '{}', '[]'))");
    d.sql("INSERT INTO sync_meta VALUES ('account', 'acc')");
    // SQLite fires a row trigger only for rows really being deleted, hence the account row above.
    // RAISE(ABORT) undoes just the failing statement and leaves the transaction open, so the
    // command has to roll back itself.
    d.sql("CREATE TRIGGER keep_meta BEFORE DELETE ON sync_meta BEGIN SELECT RAISE(ABORT, 'sync_meta is kept'); END");
    const auto [answer, woke] = call("sync_with_this_account", "{}");
    EXPECT_EQ(answer, "error:database error: sync_meta is kept");
    EXPECT_TRUE(woke);  // rows changed before the failing statement
    // Rolled back whole, and the connection is free for the next command.
    EXPECT_EQ(d.rows("SELECT key FROM sync_items"), std::vector<std::string>{"dune"});
    EXPECT_EQ(call("set_sync", R"({"on":false})").first, "null");
    d.sql("DROP TRIGGER keep_meta");
    EXPECT_EQ(call("sync_with_this_account", "{}").first, "null");
    EXPECT_EQ(meta(), std::vector<std::string>{});
}

TEST_F(SyncSettings, APoisonedLibraryRefusesEveryCommand) {
    try {
        // The guard is destroyed while the exception unwinds the stack, and that marks the lock as
        // poisoned.
        auto guard = d.library()->lock();
        throw std::runtime_error("a body failed");
    } catch (const std::runtime_error&) {
    }
    for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"set_sync", R"({"on":true})"},
             {"keeps_all_books", "{}"},
             {"set_keeps_all_books", R"({"keep":true})"},
             {"sync_with_this_account", "{}"}}) {
        // The command that only reads is refused as well, and no refused command wakes the task.
        EXPECT_EQ(call(name, args), (std::pair<std::string, bool>{"error:poisoned lock: another task failed inside", false}))
            << name;
    }
}

}  // namespace
}  // namespace lekta::app
