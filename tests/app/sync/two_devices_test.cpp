// Two libraries of one account, each with its own sync state, events and session, kept in step
// through the test account server on 127.0.0.1, seeded and changed through the program's own
// commands, until both show the same library.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sync/book_download.hpp"
#include "app/sync/sync_task.hpp"
#include "core/base/sha256.hpp"
#include "fixture_books.hpp"
#include "outcome_text.hpp"
#include "sync_server_fixture.hpp"

namespace lekta::app {
namespace {

using lekta::testing::outcome_text;

using namespace std::chrono_literals;
using lekta::testing::kFixtureBooks;
using lekta::testing::SyncDevice;
using json = nlohmann::json;

// What a user could tell apart in two libraries, without row ids.
json projection(SyncDevice& d) {
    // Books are keyed by uuid, so the order in which each library returns its rows has no effect
    // on the comparison.
    json books = json::object();
    for (const std::string& row : d.rows("SELECT json_object('uuid', uuid, 'metadata', json(metadata), 'added_at', "
                                         "added_at, 'starred', starred, 'status', status, 'rating', rating, "
                                         "'position', json(position)) FROM books"))
        books[json::parse(row)["uuid"].get<std::string>()] = json::parse(row);
    // Members are listed by book uuid and sorted in the inner query: row ids differ between
    // libraries, and JSON arrays compare in order.
    json collections = json::object();
    for (const std::string& row :
         d.rows("SELECT json_object('uuid', c.uuid, 'name', c.name, 'name_key', c.name_key, 'members', "
                "(SELECT json_group_array(uuid) FROM (SELECT b.uuid FROM collection_books cb JOIN books b "
                "ON b.id = cb.book_id WHERE cb.collection_id = c.id ORDER BY b.uuid))) FROM collections c"))
        collections[json::parse(row)["uuid"].get<std::string>()] = json::parse(row);
    // The key is the lower-case name, so Dune and DUNE would share one entry. The name inside the
    // value keeps its case and must still match between the devices.
    json marks = json::object();
    for (const std::string& row : d.rows("SELECT lower(name), json_object('name', name, 'starred', starred, "
                                         "'status', status) FROM series_marks")) {
        // The two columns arrive joined by a bar, such as s1|{"name":"S1",...}. The cut is at the
        // first bar, so a series name used here must not contain one.
        const auto bar = row.find('|');
        marks[row.substr(0, bar)] = json::parse(row.substr(bar + 1));
    }
    // The stored sync state is compared as well, with the stamps inside fields and the dirty
    // lists. Libraries that look alike but hold different stamps therefore count as different.
    json items = json::object();
    for (const std::string& row :
         d.rows("SELECT json_object('kind', kind, 'key', key, 'fields', json(fields), 'dirty', dirty) FROM sync_items"))
        items[json::parse(row)["kind"].get<std::string>() + "/" + json::parse(row)["key"].get<std::string>()] =
            json::parse(row);
    return {{"books", books},
            {"collections", collections},
            {"series", marks},
            {"removed", d.rows("SELECT uuid FROM removed_books ORDER BY uuid")},
            {"sync_items", items}};
}

// Gives each test two devices on one server, plus helpers that run commands, drive rounds until
// nothing is left to send, and read back what each library holds. Tests edit through the commands,
// call converge, then compare projections.
class TwoDevices : public lekta::testing::SyncServerTest {
protected:
    // The base set-up comes first because the devices are made through the base class and talk to
    // its server.
    void SetUp() override {
        SyncServerTest::SetUp();
        a = device(ServerKind::Default, "device A");
        b = device(ServerKind::Default, "device B");
    }

    static std::int64_t import(SyncDevice& d, const std::string& name) { return d.import_book(kFixtureBooks / name); }
    // A failed assertion here returns from this helper and not from the test that called it; the
    // failure is recorded and the test runs on.
    static void ok(SyncDevice& d, const std::string& command, const json& args) {
        const std::string answer = d.call(command, args.dump());
        ASSERT_FALSE(answer.starts_with("error:")) << command << ": " << answer;
    }
    static bool done(const SyncStatus& status) { return std::holds_alternative<SyncDone>(status); }

    // Rounds of A and B in turn until a whole pair pushes nothing and ends "done" on both.
    void converge() {
        // A goes first, so what B pushes reaches A in the next pair at the earliest. That is why
        // one successful pair is not enough: the loop ends on a pair in which nothing was pushed
        // and both rounds were done. Clearing the requests first makes the check below speak of
        // this pair alone.
        for (int pair = 0; pair < 8; ++pair) {
            server.clear_requests();
            const SyncStatus of_a = a->round();
            const SyncStatus of_b = b->round();
            bool pushed = false;
            for (const auto& request : server.requests()) {
                // A round with nothing to send still posts a body with an empty items list, and
                // that does not count as a push. The search relies on the body being written
                // without spaces, as sync_request_body does.
                if (request.target == "/v1/sync" && request.body.find(R"("items":[])") == std::string::npos) pushed = true;
                // The match is on the path alone, so any recorded request for a file keeps the
                // pair from being quiet, whichever way the bytes went.
                if (request.target.starts_with("/v1/files/")) pushed = true;
            }
            if (!pushed && done(of_a) && done(of_b)) return;
        }
        // This leaves converge but not the test, so callers check HasFatalFailure before they use
        // the result.
        FAIL() << "no quiet pair after 8; A " << a->status_json() << ", B " << b->status_json();
    }

    // Every stored file and cover of the library by the SHA-256 of its bytes on disk.
    static std::set<std::string> file_digests(SyncDevice& d) {
        // Being a set, this counts equal files once; a test can compare its size with the number
        // of file rows to find duplicates.
        std::set<std::string> digests;
        for (const std::string& path : d.rows("SELECT path FROM files")) digests.insert(digest_of_file(d.folder() / path));
        return digests;
    }
    static std::map<std::string, std::string> cover_digests(SyncDevice& d) {
        std::map<std::string, std::string> digests;
        // Books without a cover are left out, so a cover present on one device only shows up as a
        // missing key.
        for (const std::string& row : d.rows("SELECT uuid, cover_path FROM books WHERE cover_path IS NOT NULL")) {
            const auto bar = row.find('|');
            digests[row.substr(0, bar)] = digest_of_file(d.folder() / row.substr(bar + 1));
        }
        return digests;
    }
    static std::string digest_of_file(const std::filesystem::path& path) {
        // Binary mode keeps the bytes exactly as stored, which the hash depends on.
        std::ifstream in(path, std::ios::binary);
        return sha256_hex(std::string(std::istreambuf_iterator<char>(in), {}));
    }

    std::string title_of(SyncDevice& d, const std::string& uuid) {
        return d.value("SELECT json_extract(metadata, '$.title') FROM books WHERE uuid = '" + uuid + "'");
    }

    // Members of this class are destroyed before those of the base, so both devices are gone
    // before the base class's own members.
    std::unique_ptr<SyncDevice> a;
    std::unique_ptr<SyncDevice> b;
};

TEST_F(TwoDevices, BothLibrariesEndTheSameAndLaterEditsWinOnBoth) {
    // import answers a row id that is valid in that one library. Values named e1 and e2 must not
    // be used on the other device; there the book is looked up by uuid.
    const std::int64_t e1 = import(*a, "pandoc-epub3.epub");
    ok(*a, "set_starred", {{"id", e1}, {"starred", true}});
    ok(*a, "set_rating", {{"id", e1}, {"rating", 4}});
    ok(*a, "set_position", {{"id", e1}, {"position", {{"chapter", "ch002.xhtml"}, {"offset", 120}, {"progress", 0.25}}}});
    ok(*a, "save_collection", {{"id", nullptr}, {"details", {{"name", "Sci-Fi"}, {"book_ids", {e1}}}}});
    ok(*a, "mark_series", {{"name", "Dune"}, {"starred", true}});

    // B imports the same pandoc file as A, so one book starts out under two uuids. The collection
    // names Sci-Fi and sci-fi and the series names Dune and DUNE likewise differ only in case, and
    // each pair is expected to end as one.
    const std::int64_t e2 = import(*b, "calibre.epub");
    import(*b, "pandoc-epub3.epub");
    ok(*b, "save_collection", {{"id", nullptr}, {"details", {{"name", "sci-fi"}, {"book_ids", {e2}}}}});
    ok(*b, "mark_series", {{"name", "DUNE"}, {"status", "finished"}});
    ok(*b, "set_keeps_all_books", {{"keep", true}});

    converge();
    // Without this the test would go on comparing libraries that never settled and bury the real
    // failure under others.
    if (HasFatalFailure()) return;
    const json of_a = projection(*a);
    EXPECT_EQ(of_a, projection(*b));
    // dirty is put into the projection as plain text, not parsed, so an empty list is the string
    // "[]".
    for (const auto& [key, item] : of_a["sync_items"].items()) EXPECT_EQ(item["dirty"], "[]") << key;

    // One e1 is left, under the smaller uuid; the other's item points into it.
    ASSERT_EQ(of_a["books"].size(), 2u);
    const std::string e2_uuid = b->value("SELECT uuid FROM books WHERE id = " + std::to_string(e2));
    std::string e1_uuid;
    // Exactly two books are left, so the one that is not e2 is the merged one.
    for (const auto& [uuid, book] : of_a["books"].items())
        if (uuid != e2_uuid) e1_uuid = uuid;
    // Each field is a pair of value and stamp, so into[0] is the uuid an item points to. The query
    // joins the two as losing uuid, bar, surviving uuid, and the checks below split them again.
    const std::vector<std::string> e1_items = a->rows(
        "SELECT key || '|' || json_extract(fields, '$.into[0]') FROM sync_items WHERE kind = 'book' AND "
        "json_extract(fields, '$.into[0]') IS NOT NULL");
    ASSERT_EQ(e1_items.size(), 1u);
    EXPECT_EQ(e1_items[0].substr(e1_items[0].find('|') + 1), e1_uuid);
    EXPECT_LT(e1_uuid, e1_items[0].substr(0, e1_items[0].find('|')));
    // These were set on A before the merge and must survive whichever of the two uuids turned out
    // smaller.
    EXPECT_EQ(of_a["books"][e1_uuid]["starred"], 1);
    EXPECT_EQ(of_a["books"][e1_uuid]["rating"], 4);
    EXPECT_EQ(of_a["books"][e1_uuid]["position"]["chapter"], "ch002.xhtml");
    EXPECT_NE(a->value("SELECT cover_path FROM books WHERE uuid = '" + e1_uuid + "'"), "NULL");

    // One collection, under the smaller uuid, holding both books; one series mark.
    ASSERT_EQ(of_a["collections"].size(), 1u);
    const json collection = of_a["collections"].begin().value();
    // The projection sorts members by uuid, so the expected pair is put in the same order.
    EXPECT_EQ(collection["members"], json::array({std::min(e1_uuid, e2_uuid), std::max(e1_uuid, e2_uuid)}));
    // Items merged into another or deleted are skipped, leaving the live collection. The coalesce
    // matters: for an item without a deleted field, NOT NULL would be NULL and the row would drop
    // out.
    EXPECT_EQ(a->rows("SELECT key FROM sync_items WHERE kind = 'collection' AND json_extract(fields, '$.into[0]') IS "
                      "NULL AND NOT coalesce(json_extract(fields, '$.deleted[0]'), 0)"),
              std::vector<std::string>{collection["uuid"].get<std::string>()});
    EXPECT_EQ(of_a["series"].size(), 1u);

    // B keeps every book: each file and cover of A is on B too, with the same bytes.
    const std::set<std::string> on_b = file_digests(*b);
    for (const std::string& digest : file_digests(*a)) EXPECT_TRUE(on_b.contains(digest)) << digest;
    // As many file rows as distinct digests means B did not store the same bytes twice, although
    // it imported one book that A also had.
    EXPECT_EQ(b->rows("SELECT sha256 FROM files ORDER BY sha256").size(), on_b.size());
    EXPECT_EQ(cover_digests(*a), cover_digests(*b));
    // Nothing half-finished or left over may stay in the download folder.
    EXPECT_TRUE(std::filesystem::is_empty(b->folder() / "downloads"));
    // A does not keep every book: e2 is there without its file, which the account has ready.
    const std::int64_t e2_here = std::stoll(a->value("SELECT id FROM books WHERE uuid = '" + e2_uuid + "'"));
    const json e2_record = json::parse(a->call("get_book", json{{"id", e2_here}}.dump()));
    EXPECT_EQ(e2_record["files"], json::array());
    ASSERT_EQ(e2_record["elsewhere"].size(), 1u);
    EXPECT_EQ(e2_record["elsewhere"][0]["ready"], true);
    // The file is fetched on request here, and its stored hash must equal the one the record
    // announced while the file was still elsewhere.
    ASSERT_EQ(outcome_text(download_book_blocking(a->library(), a->context().account(), e2_here)), "ok");
    EXPECT_EQ(a->value("SELECT sha256 FROM files WHERE book_id = " + std::to_string(e2_here)),
              e2_record["elsewhere"][0]["sha256"].get<std::string>());

    // The title edited on both, with the server's clock moved on between the edits.
    server.change_settings([](test_server::Settings& settings) { settings.clock = 1'900'000'000; });
    // B has a round after the clock moved and A has none before the edits, so B alone can have met
    // the new time when both titles are changed. The title set on B is the one expected to win.
    ASSERT_TRUE(done(b->round()));
    // e2 is a row id of B, so the same book has to be looked up by uuid on A.
    const std::int64_t e2_on_a = std::stoll(a->value("SELECT id FROM books WHERE uuid = '" + e2_uuid + "'"));
    ok(*a, "update_metadata", {{"id", e2_on_a}, {"patch", {{"title", "Earlier edit"}}}});
    ok(*b, "update_metadata", {{"id", e2}, {"patch", {{"title", "Later edit"}}}});
    // A book removed on A reaches B's removed books.
    ok(*a, "remove_books", {{"ids", {std::stoll(a->value("SELECT id FROM books WHERE uuid = '" + e1_uuid + "'"))}}});
    converge();
    if (HasFatalFailure()) return;
    EXPECT_EQ(title_of(*a, e2_uuid), "Later edit");
    EXPECT_EQ(title_of(*b, e2_uuid), "Later edit");
    EXPECT_EQ(b->rows("SELECT uuid FROM removed_books"), std::vector<std::string>{e1_uuid});
    EXPECT_EQ(projection(*a), projection(*b));

    // A value put into the account at the stamp both devices hold: the tie-break decides alike.
    const std::string stamp = a->value("SELECT json_extract(fields, '$.title[1]') FROM sync_items WHERE key = '" + e2_uuid + "'");
    // The new value carries the very stamp both devices already hold, so the stamp cannot decide
    // between it and "Later edit". Both must pick the same side, here "zzz tie".
    ASSERT_TRUE(server.put_sync_item(kEmail, "book", e2_uuid, json{{"title", {"zzz tie", std::stoll(stamp)}}}));
    converge();
    if (HasFatalFailure()) return;
    EXPECT_EQ(title_of(*a, e2_uuid), "zzz tie");
    EXPECT_EQ(title_of(*b, e2_uuid), "zzz tie");
    EXPECT_EQ(projection(*a), projection(*b));

    // The book removed on A, restored on B, comes back on A with its files.
    ok(*b, "restore_books", {{"uuids", {e1_uuid}}});
    converge();
    if (HasFatalFailure()) return;
    EXPECT_EQ(projection(*a), projection(*b));
    EXPECT_EQ(a->value("SELECT count(*) FROM files JOIN books ON books.id = files.book_id WHERE uuid = '" + e1_uuid + "'"),
              b->value("SELECT count(*) FROM files JOIN books ON books.id = files.book_id WHERE uuid = '" + e1_uuid + "'"));
    // Equal counts alone would also pass if neither device had a file.
    EXPECT_NE(a->value("SELECT count(*) FROM files JOIN books ON books.id = files.book_id WHERE uuid = '" + e1_uuid + "'"), "0");
}

// Seeded random edits through the program's commands, as a user would make them meanwhile.
void edit_at_random(SyncDevice& d, unsigned seed) {
    // The seed fixes the stream of random numbers, not the outcome: the rows picked from and the
    // number of draws depend on what syncing has changed in the meantime.
    std::mt19937 random(seed);
    // The list must not be empty, since the index is taken modulo its size. Both uses check that
    // first.
    const auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    for (int edit = 0; edit < 50; ++edit) {
        const std::vector<std::string> ids = d.rows("SELECT id FROM books ORDER BY id");
        const std::vector<std::string> removed = d.rows("SELECT uuid FROM removed_books ORDER BY uuid");
        // With no books the commands get id 0. Their answers are ignored, because a sync round may
        // also remove a book between this query and the command.
        const json id = ids.empty() ? json(0) : json(std::stoll(pick(ids)));
        // One number feeds whichever edit is drawn. For example 37 gives status reading, rating 3,
        // title "Title 37", tag t2, collection C2 or series S1. The small ranges make both devices
        // hit the same names often.
        const int n = static_cast<int>(random() % 100);
        switch (random() % 9) {
            case 0: d.call("set_starred", json{{"id", id}, {"starred", n % 2 == 0}}.dump()); break;
            case 1: d.call("set_status", json{{"id", id}, {"status", n % 2 ? "reading" : "finished"}}.dump()); break;
            case 2: d.call("set_rating", json{{"id", id}, {"rating", 1 + n % 5}}.dump()); break;
            case 3: d.call("update_metadata", json{{"id", id}, {"patch", {{"title", "Title " + std::to_string(n)}}}}.dump()); break;
            case 4: d.call("update_metadata", json{{"id", id}, {"patch", {{"tags", {"t" + std::to_string(n % 7)}}}}}.dump()); break;
            case 5:
                d.call("save_collection",
                       json{{"id", nullptr}, {"details", {{"name", "C" + std::to_string(n % 5)}, {"book_ids", json::array({id})}}}}.dump());
                break;
            case 6: d.call("mark_series", json{{"name", "S" + std::to_string(n % 4)}, {"starred", n % 2 == 0}}.dump()); break;
            case 7:
                // Skipped when the query saw a single book, so that the later edits still have
                // something to work on.
                if (ids.size() > 1) d.call("remove_books", json{{"ids", {id}}}.dump());
                break;
            case 8:
                if (!removed.empty()) d.call("restore_books", json{{"uuids", {pick(removed)}}}.dump());
                break;
        }
        // A pause of 0 to 39 ms spreads the 50 edits over up to about two seconds, so they fall
        // between and inside the rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    }
}

// The rounds of a device's real sync loop, which a test can stop: once stopped, a round does
// nothing, and taking `running` waits for a round in progress.
struct StoppableRounds {
    std::mutex running;
    // Atomic because the test sets it without holding running, while a loop may be reading it.
    std::atomic<bool> stopped{false};
};

TEST_F(TwoDevices, EditsMadeWhileBothLoopsRunEndTheSameOnBoth) {
    import(*a, "pandoc-epub3.epub");
    import(*a, "calibre.azw3");
    import(*b, "calibre.epub");
    ok(*b, "set_keeps_all_books", {{"keep", true}});
    converge();
    if (HasFatalFailure()) return;

    // Kept to show at the end that the edits changed something; two untouched libraries would be
    // equal too.
    const json before = projection(*a);
    test_server::Override slow;
    // The delay stretches each sync request, which gives edits time to land while a round is
    // waiting for its answer.
    slow.delay = 200ms;
    server.override_path("/v1/sync", slow);
    constexpr auto interval = 300ms;
    std::vector<std::shared_ptr<StoppableRounds>> loops;
    for (SyncDevice* d : {a.get(), b.get()}) {
        // Shared between the test and the loop's function, so the mutex and the flag stay alive
        // for as long as either still holds them.
        auto rounds = std::make_shared<StoppableRounds>();
        loops.push_back(rounds);
        start_sync_task(
            d->sync_handle(),
            [rounds, context = d->context()] {
                // The lock is taken before stopped is read. A round that saw false therefore holds
                // the mutex until it ends, and one that gets the mutex later sees true.
                std::lock_guard running(rounds->running);
                if (!rounds->stopped) sync_round_blocking(context);
            },
            interval);
    }
    // std::ref is needed because std::thread copies its arguments, and the edits must go to the
    // test's own devices. The seeds differ so that the two devices do not draw the same stream.
    std::thread on_a(edit_at_random, std::ref(*a), 11u);
    std::thread on_b(edit_at_random, std::ref(*b), 22u);
    on_a.join();
    on_b.join();
    // Both loops are woken after the last edit, once no thread is editing any more.
    a->sync().wake();
    b->sync().wake();

    // Quiet once the account's sequence number stays put for two intervals.
    std::int64_t last = -1;
    int still = 0;
    // Sequence numbers 7, 9, 9, 9 give still 0, 0, 1, 2 and end the wait. Any change starts the
    // count again, and 400 waits of 300 ms cap it at two minutes.
    for (int wait = 0; wait < 400 && still < 2; ++wait) {
        std::this_thread::sleep_for(interval);
        const std::int64_t sequence = (*server.synced_library(kEmail))["sequence"].get<std::int64_t>();
        still = sequence == last ? still + 1 : 0;
        last = sequence;
    }
    ASSERT_EQ(still, 2) << "the account never went quiet";
    for (const auto& rounds : loops) {
        // The flag is set before the mutex is taken, so no new round can start work once the lock
        // is won. Without this wait a late round could change a library while the projections are
        // read.
        rounds->stopped = true;
        std::lock_guard wait_for_round(rounds->running);
    }
    EXPECT_NE(projection(*a), before);
    EXPECT_EQ(projection(*a), projection(*b));
    // The first 16 characters are exactly the state member and its comma; what follows is left out
    // of the comparison.
    EXPECT_EQ(a->status_json().substr(0, 16), R"({"state":"done",)") << a->status_json();
    EXPECT_EQ(b->status_json().substr(0, 16), R"({"state":"done",)") << b->status_json();
}

}  // namespace
}  // namespace lekta::app
