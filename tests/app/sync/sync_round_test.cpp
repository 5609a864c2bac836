// Rounds of one device against the test account server on 127.0.0.1: joining and pushing,
// the request bodies, refusals and unusable answers, the reset after the account's library was
// deleted, the sync clock, switching off while a request is out, the events, and records that
// the server can never acknowledge.
#include "app/sync/sync_round.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "account_client_fixture.hpp"
#include "app/sync/sync_task.hpp"
#include "core/sync/sync_clock.hpp"
#include "run_tool.hpp"
#include "sync_server_fixture.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;
using lekta::testing::answering;
using lekta::testing::scripted;
using lekta::testing::SyncDevice;

// Whole rounds run against an in-process account server, and each test compares what the server
// received with the device's tables, the returned status and the events. A device that knows no
// account first sends an empty joining request, learns the account and library from the answer,
// and then pushes its dirty fields. Refusals, odd answers and delays are set on the server as
// overrides before the round that should meet them. The server keeps its requests until they are
// cleared, while reading a device's events also empties them, so tests clear both before counting.
class SyncRound : public lekta::testing::SyncServerTest {
protected:
    // Keeps the order of sending and skips other targets, so that an index names a pass: 0 is the
    // first sync request since the last clearing.
    std::vector<std::string> sync_bodies() {
        std::vector<std::string> bodies;
        for (const auto& request : server.requests())
            if (request.target == "/v1/sync") bodies.push_back(request.body);
        return bodies;
    }

    // The body a pass sends when it pushes every field the journal holds now.
    static std::string body_of_whole_journal(SyncDevice& d, const std::string& account, const std::string& library,
                                             const std::string& since) {
        std::string items;
        // The text is compared byte for byte, so the items must come in the order of the request,
        // by kind and then key, and the members of each object in alphabetical order.
        for (const std::string& row : d.rows("SELECT fields, key, kind FROM sync_items ORDER BY kind, key")) {
            // Splits a row at its first two bars, so it works only while fields and key hold none.
            // In "{}|dune|series" the bars stand at 2 and 7, which gives the key substr(3, 4) =
            // "dune" and the kind substr(8) = "series".
            const auto first = row.find('|');
            const auto second = row.find('|', first + 1);
            if (!items.empty()) items += ",";
            items += R"({"fields":)" + row.substr(0, first) + R"(,"key":")" + row.substr(first + 1, second - first - 1) +
                     R"(","kind":")" + row.substr(second + 1) + R"("})";
        }
        // Account and library go in as raw JSON, so the caller passes either a quoted string or
        // null.
        return R"({"account":)" + account + R"(,"items":[)" + items + R"(],"library":)" + library +
               R"(,"since":)" + since + "}";
    }
};

TEST_F(SyncRound, JoinsWithAnEmptyRequestThenPushesEveryRecordAndKeepsTheCopyFromBefore) {
    auto d = device();
    // An answer that starts with a brace is a result object; a failed command would start with
    // "error:".
    ASSERT_EQ(d->call("mark_series", R"({"name":"Dune","starred":true})").substr(0, 1), "{");
    ASSERT_EQ(d->call("save_collection", R"({"id":null,"details":{"name":"Sci-Fi","book_ids":[]}})").substr(0, 1), "{");

    // The 22 characters end with the first digit of the time, since the rest changes from run to
    // run.
    EXPECT_EQ(sync_status_json(d->round()).substr(0, 22), R"({"state":"done","at":1)");
    const auto bodies = sync_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // Two records are already waiting, yet the joining request carries none of them.
    EXPECT_EQ(bodies[0], R"({"account":null,"items":[],"library":null,"since":0})");
    const std::string library = d->value("SELECT value FROM sync_meta WHERE name = 'library'");
    EXPECT_EQ(d->value("SELECT value FROM sync_meta WHERE name = 'account'"), account_id);
    EXPECT_EQ(bodies[1], body_of_whole_journal(*d, "\"" + account_id + "\"", "\"" + library + "\"", "0"));
    // An empty dirty list in every row means that the server has acknowledged everything that was
    // pushed.
    EXPECT_EQ(d->rows("SELECT dirty FROM sync_items WHERE dirty != '[]'"), std::vector<std::string>{});
    const auto copy = d->folder() / "lekta-before-sync.db";
    ASSERT_TRUE(std::filesystem::exists(copy));

    // Joined anew after sync_with_this_account: the copy from before the first sync stays.
    const std::string copy_bytes = testing::read_whole_file(copy);
    d->call("mark_series", R"({"name":"Emma","starred":true})");
    EXPECT_EQ(d->call("sync_with_this_account", "{}"), "null");
    server.clear_requests();
    // Comparing the index checks only which status it is and leaves out the time that SyncDone
    // carries.
    EXPECT_EQ(d->round().index(), SyncStatus(SyncDone{}).index());
    EXPECT_EQ(sync_bodies().front(), R"({"account":null,"items":[],"library":null,"since":0})");
    EXPECT_EQ(testing::read_whole_file(copy), copy_bytes);
    EXPECT_EQ(d->rows("SELECT dirty FROM sync_items WHERE dirty != '[]'"), std::vector<std::string>{});
}

TEST_F(SyncRound, EachRefusalAndUnusableAnswerEndsInItsFinalStatus) {
    struct Case {
        const char* name;
        test_server::ScriptedAnswer answer;
        std::string status;  // exact JSON, or its start when ending with "..."
        // Decides how the message names the server: "Lekta's server" by default and "The server"
        // for a connected one, as the two 502 cases show.
        ServerKind kind = ServerKind::Default;
    };
    // 10 MiB is 10'485'760 bytes, so the padding alone is already one byte over.
    const std::string big(10'485'761, ' ');
    // The first six cases are refusals with a code of the server's own, the two 502 cases carry a
    // page instead of JSON, and the last four are answers with status 200 that still must not be
    // accepted: empty, too long, with a member given twice, and with a stamp written as 5.0
    // instead of an integer.
    const std::vector<Case> cases{
        {"other_account", test_server::ScriptedAnswer::refusal(409, "other_account"), R"({"state":"other_account"})"},
        {"not_active", test_server::ScriptedAnswer::refusal(403, "not_active"), R"({"state":"unavailable"})"},
        {"ended", test_server::ScriptedAnswer::refusal(403, "ended"), R"({"state":"unavailable"})"},
        {"session", test_server::ScriptedAnswer::refusal(401, "session"), R"({"state":"unavailable"})"},
        {"clock", test_server::ScriptedAnswer::refusal(400, "clock"),
         R"({"state":"failed","error":"This computer's clock is wrong. Correct the date and time, and sync continues."})"},
        {"sync_too_large", test_server::ScriptedAnswer::refusal(413, "sync_too_large"),
         R"({"state":"failed","error":"Your library is too large to sync."})"},
        {"502 html", scripted(502, "<html><body>Bad gateway</body></html>", "text/html"),
         R"({"state":"failed","error":"Lekta's server did not accept this (502)."})"},
        {"502 html connected", scripted(502, "<html></html>", "text/html"),
         R"({"state":"failed","error":"The server did not accept this (502)."})", ServerKind::Connected},
        {"empty 200", scripted(200, ""), R"({"state":"failed","error":"Lekta's server gave an answer that makes no sense: ...)"},
        {"over 10 MiB", scripted(200, R"({"account":"a")" + big + "}"),
         R"({"state":"failed","error":"Lekta's server gave an answer that makes no sense: ...)"},
        {"repeated member",
         scripted(200, R"({"account":"a","account":"a","library":"l","ends":false,"time":1,"items":[],"cursor":1,"more":false})"),
         R"({"state":"failed","error":"Lekta's server gave an answer that makes no sense: ...)"},
        {"stamp 5.0",
         scripted(200, R"({"account":"a","library":"l","ends":false,"time":1,"items":[{"kind":"book","key":"k",)"
                       R"("fields":{"title":["A",5.0]}}],"cursor":1,"more":false})"),
         R"({"state":"failed","error":"Lekta's server gave an answer that makes no sense: ...)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new device, so the override below always meets a joining request and no
        // status is left from the case before.
        auto d = device(c.kind);
        server.override_next(answering(c.answer));
        const std::string status = sync_status_json(d->round());
        // Cuts the three dots off and compares only the start, because the reason that follows
        // depends on the parser.
        if (c.status.ends_with("...")) EXPECT_TRUE(status.starts_with(c.status.substr(0, c.status.size() - 3))) << status;
        else EXPECT_EQ(status, c.status);
        // "working" before the joining request, then the final status once.
        const auto events = d->events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0], R"(sync {"status":{"state":"working","file":0,"of":0},"changed":false})");
        EXPECT_EQ(events[1], R"(sync {"status":)" + status + R"(,"changed":false})");
        // The name is a const char*, so it is wrapped in a string to compare the text and not the
        // pointers.
        if (std::string(c.name) == "session") {
            // The logged-out refusal forgets the session, and the next round sends nothing.
            EXPECT_EQ(d->session().session(), std::nullopt);
            server.clear_requests();
            EXPECT_EQ(sync_status_json(d->round()), R"({"state":"unavailable"})");
            EXPECT_EQ(server.requests().size(), 0u);
            // The status was already "unavailable", so the second round has nothing new to report.
            EXPECT_EQ(d->events(), std::vector<std::string>{});
        }
    }
}

TEST_F(SyncRound, AServerThatCannotBeReachedFailsTheRound) {
    // A session is given so that the round gets as far as connecting; without one it would end as
    // "unavailable".
    SyncDevice d("http://127.0.0.1:9", std::string("token"));
    const std::string status = sync_status_json(d.round());
    EXPECT_TRUE(status.starts_with(R"({"state":"failed","error":"Lekta's server could not be reached: )")) << status;
}

TEST_F(SyncRound, WithoutSessionOrWithSyncOffNothingIsSent) {
    SyncDevice signed_out(base_url(), std::nullopt);
    EXPECT_EQ(sync_status_json(signed_out.round()), R"({"state":"unavailable"})");
    // A round without a session leaves a new device's status as it was and sends no event, whereas
    // switching off below is reported once.
    EXPECT_EQ(signed_out.events(), std::vector<std::string>{});

    auto d = device();
    EXPECT_EQ(d->call("set_sync", R"({"on":false})"), "null");
    EXPECT_EQ(sync_status_json(d->round()), R"({"state":"off"})");
    EXPECT_EQ(d->events(), std::vector<std::string>{R"(sync {"status":{"state":"off"},"changed":false})"});
    // Counts for both devices, since they use the same server.
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(SyncRound, ADeletedAccountLibraryResetsTheStoreAndPushesEverythingAgainInTheSameRound) {
    auto d = device();
    d->call("mark_series", R"({"name":"Dune","starred":true})");
    d->call("save_collection", R"({"id":null,"details":{"name":"Sci-Fi","book_ids":[]}})");
    ASSERT_EQ(d->round().index(), SyncStatus(SyncDone{}).index());
    const std::string old_library = d->value("SELECT value FROM sync_meta WHERE name = 'library'");
    // As if a cover had reached the account.
    d->sql(R"(UPDATE sync_items SET fields = json_set(fields, '$."u:ab"', json('[true,5]')) WHERE kind = 'series')");
    ASSERT_TRUE(server.delete_library(kEmail));
    server.clear_requests();

    EXPECT_EQ(d->round().index(), SyncStatus(SyncDone{}).index());
    const auto bodies = sync_bodies();
    ASSERT_EQ(bodies.size(), 2u);  // refused with new_library, then everything again
    // The account is kept, but the library is null and the cursor is back at 0, which asks the
    // server for a new library.
    EXPECT_EQ(bodies[1], body_of_whole_journal(*d, "\"" + account_id + "\"", "null", "0"));
    // Checked separately because the expected body is built from the journal after the round: a
    // "u:" field left in both would still compare equal.
    EXPECT_EQ(bodies[1].find("\"u:"), std::string::npos);
    const std::string new_library = d->value("SELECT value FROM sync_meta WHERE name = 'library'");
    EXPECT_NE(new_library, old_library);
    EXPECT_EQ(new_library, server.synced_library(kEmail)->at("library").get<std::string>());
    // One query covers both rules: nothing is left dirty, and no "u:" field survived in the
    // journal.
    EXPECT_EQ(d->rows("SELECT key FROM sync_items WHERE dirty != '[]' OR fields LIKE '%\"u:%'"), std::vector<std::string>{});
}

TEST_F(SyncRound, TheSyncClockFollowsTheServer) {
    server.change_settings([](test_server::Settings& settings) { settings.clock = 1'700'000'000; });
    auto d = device();
    const auto status = d->round();
    ASSERT_TRUE(std::holds_alternative<SyncDone>(status)) << sync_status_json(status);
    // The server's clock and the status count in seconds, the sync clock below in milliseconds, so
    // both tolerances amount to five seconds.
    EXPECT_NEAR(static_cast<double>(std::get<SyncDone>(status).at), 1'700'000'000.0, 5.0);
    EXPECT_NEAR(static_cast<double>(read_sync_clock(d->sync().clock_offset())), 1'700'000'000'000.0, 5000.0);
}

TEST_F(SyncRound, TheLibraryIsFreeWhileARequestIsOutAndSwitchingOffThenDropsTheAnswer) {
    auto d = device();
    // Joins first, so that the request held later is the push of the mark and not a joining
    // request.
    ASSERT_EQ(d->round().index(), SyncStatus(SyncDone{}).index());
    d->call("mark_series", R"({"name":"Dune","starred":true})");
    d->events();
    test_server::Override hold;
    hold.hold = true;
    server.override_next(hold);
    // The round needs a thread of its own, because it blocks on the held request while the test
    // goes on issuing commands.
    auto round = std::async(std::launch::async, [&] { return d->round(); });
    // Returns once the request has reached the server, so the command below surely runs while the
    // round waits for its answer.
    ASSERT_TRUE(server.wait_until_held(1));
    // A command body locks the library and changes the settings while the push is out.
    EXPECT_EQ(d->call("set_sync", R"({"on":false})"), "null");
    server.release_held();
    ASSERT_EQ(round.wait_for(20s), std::future_status::ready);
    // The answer was dropped: the round ends with the status as it stood, the push still dirty.
    EXPECT_EQ(sync_status_json(round.get()), R"({"state":"working","file":0,"of":0})");
    EXPECT_NE(d->value("SELECT dirty FROM sync_items WHERE kind = 'series'"), "[]");
    // The next round reads the switch before it sends anything and ends as "off".
    EXPECT_EQ(sync_status_json(d->round()), R"({"state":"off"})");
}

TEST_F(SyncRound, AQuietRoundSendsNoWorkingAndNoChangedEvent) {
    auto d = device();
    d->call("mark_series", R"({"name":"Dune","starred":true})");
    ASSERT_EQ(d->round().index(), SyncStatus(SyncDone{}).index());
    const auto first = d->events();
    // At least "working" and the final status must be there, which also makes the call to front()
    // valid.
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first.front(), R"(sync {"status":{"state":"working","file":0,"of":0},"changed":false})");
    // The device only pushed its own mark and received nothing new, so no event may say that the
    // library changed.
    for (const auto& event : first) EXPECT_EQ(event.find("\"changed\":true"), std::string::npos) << event;

    // Nothing is dirty any more. The loop also accepts a round that sends no event at all.
    d->round();
    for (const auto& event : d->events()) {
        EXPECT_EQ(event.find("working"), std::string::npos) << event;
        EXPECT_EQ(event.find("\"changed\":true"), std::string::npos) << event;
    }
}

TEST_F(SyncRound, RecordsTheServerNeverAcknowledgesDoNotKeepTheRoundGoing) {
    auto d = device();
    // Unlike override_next, this answers every sync request, and always with an empty items list,
    // so no pushed field is ever acknowledged.
    server.override_path("/v1/sync", answering(scripted(200, R"({"account":"acc","library":"lib","ends":false,)"
                                                              R"("time":1700000000000,"items":[],"cursor":3,"more":false})")));
    // Three ways for a row to stay dirty: a field that is pushed but never acknowledged, an empty
    // list written as '[ ]' that differs from '[]' as text, and a dirty name that the fields do
    // not contain. A round that went on until every row read '[]' would not end.
    d->sql(R"(INSERT INTO sync_items (kind, key, fields, dirty) VALUES
              ('tag', 'fiction', '{"name":["Fiction",1]}', '["name"]'),
              ('book', 'blank-dirty', '{"deleted":[true,1]}', '[ ]'),
              ('book', 'missing-field', '{"deleted":[true,1]}', '["title"]'))");
    EXPECT_EQ(d->round().index(), SyncStatus(SyncDone{}).index());
    // Joining and one push make two requests; at most one more is allowed before the round gives
    // up.
    EXPECT_LE(sync_bodies().size(), 3u);
    EXPECT_GE(sync_bodies().size(), 2u);
}

TEST_F(SyncRound, TheTaskRunsAtOnceThenOnceMoreForAnyNumberOfWakeUpsThenAfterTheInterval) {
    // The detached task keeps its own handles to the library and the state.
    auto d = device();
    test_server::Override hold;
    hold.hold = true;
    server.override_next(hold);
    constexpr auto kInterval = 3s;
    // The device has no records to push, so each round is a single request and counting requests
    // counts rounds.
    start_sync_task(d->context(), kInterval);
    ASSERT_TRUE(server.wait_until_held(1));
    // All three wake-ups arrive while the first round is still held, so they must merge into one
    // further round.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(d->call("sync_now", "{}"), "null");
    // Taken before the release, so the third request is measured from a point earlier than the
    // start of the interval and the check below cannot fail by a small margin.
    const auto released = std::chrono::steady_clock::now();
    server.release_held();

    // Polls for up to 10 s (400 times 25 ms) and returns the count either way, so a timeout shows
    // as a failed comparison and not as a hang.
    auto wait_for_requests = [&](std::size_t count) {
        for (int i = 0; i < 400 && sync_bodies().size() < count; ++i) std::this_thread::sleep_for(25ms);
        return sync_bodies().size();
    };
    EXPECT_EQ(wait_for_requests(2), 2u);
    // One second is well short of the 3 s interval, so a third request in this time could only
    // come from a wake-up that was not merged.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(sync_bodies().size(), 2u);  // one more round for the three wake-ups, then a wait
    EXPECT_EQ(wait_for_requests(3), 3u);
    EXPECT_GE(std::chrono::steady_clock::now() - released, kInterval);
}

}  // namespace
}  // namespace lekta::app
