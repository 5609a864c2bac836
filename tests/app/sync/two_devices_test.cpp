// Two libraries of one account, each with its own sync state, events and session, kept in step
// through the test account server on 127.0.0.1, seeded and changed through the program's own
// commands, until both show the same library.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fixture_books.hpp"
#include "sync_server_fixture.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;
using lekta::testing::kFixtureBooks;
using lekta::testing::SyncDevice;
using json = nlohmann::json;

// What a user could tell apart in two libraries, without row ids.
json projection(SyncDevice& d) {
    json books = json::object();
    for (const std::string& row : d.rows("SELECT json_object('uuid', uuid, 'metadata', json(metadata), 'added_at', "
                                         "added_at, 'starred', starred, 'status', status, 'rating', rating, "
                                         "'position', json(position)) FROM books"))
        books[json::parse(row)["uuid"].get<std::string>()] = json::parse(row);
    json collections = json::object();
    for (const std::string& row :
         d.rows("SELECT json_object('uuid', c.uuid, 'name', c.name, 'name_key', c.name_key, 'members', "
                "(SELECT json_group_array(uuid) FROM (SELECT b.uuid FROM collection_books cb JOIN books b "
                "ON b.id = cb.book_id WHERE cb.collection_id = c.id ORDER BY b.uuid))) FROM collections c"))
        collections[json::parse(row)["uuid"].get<std::string>()] = json::parse(row);
    json marks = json::object();
    for (const std::string& row : d.rows("SELECT lower(name), json_object('name', name, 'starred', starred, "
                                         "'status', status) FROM series_marks")) {
        const auto bar = row.find('|');
        marks[row.substr(0, bar)] = json::parse(row.substr(bar + 1));
    }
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

class TwoDevices : public lekta::testing::SyncServerTest {
protected:
    void SetUp() override {
        SyncServerTest::SetUp();
        a = device(ServerKind::Default, "device A");
        b = device(ServerKind::Default, "device B");
    }

    static std::int64_t import(SyncDevice& d, const std::string& name) {
        const std::string answer = d.call("import_book", json{{"path", (kFixtureBooks / name).string()}}.dump());
        if (answer.starts_with("error:")) throw std::runtime_error(answer);
        return json::parse(answer)["book"]["id"].get<std::int64_t>();
    }
    static void ok(SyncDevice& d, const std::string& command, const json& args) {
        const std::string answer = d.call(command, args.dump());
        ASSERT_FALSE(answer.starts_with("error:")) << command << ": " << answer;
    }
    static bool done(const SyncStatus& status) { return std::holds_alternative<SyncDone>(status); }

    // Rounds of A and B in turn until a whole pair pushes nothing and ends "done" on both.
    void converge() {
        for (int pair = 0; pair < 8; ++pair) {
            server.clear_requests();
            const SyncStatus of_a = a->round();
            const SyncStatus of_b = b->round();
            bool pushed = false;
            for (const auto& request : server.requests())
                if (request.target == "/v1/sync" && request.body.find(R"("items":[])") == std::string::npos) pushed = true;
            if (!pushed && done(of_a) && done(of_b)) return;
        }
        FAIL() << "no quiet pair after 8; A " << a->status_json() << ", B " << b->status_json();
    }

    std::string title_of(SyncDevice& d, const std::string& uuid) {
        return d.value("SELECT json_extract(metadata, '$.title') FROM books WHERE uuid = '" + uuid + "'");
    }

    std::unique_ptr<SyncDevice> a;
    std::unique_ptr<SyncDevice> b;
};

TEST_F(TwoDevices, BothLibrariesEndTheSameAndLaterEditsWinOnBoth) {
    const std::int64_t e1 = import(*a, "pandoc-epub3.epub");
    ok(*a, "set_starred", {{"id", e1}, {"starred", true}});
    ok(*a, "set_rating", {{"id", e1}, {"rating", 4}});
    ok(*a, "set_position", {{"id", e1}, {"position", {{"chapter", "ch002.xhtml"}, {"offset", 120}, {"progress", 0.25}}}});
    ok(*a, "save_collection", {{"id", nullptr}, {"details", {{"name", "Sci-Fi"}, {"book_ids", {e1}}}}});
    ok(*a, "mark_series", {{"name", "Dune"}, {"starred", true}});

    const std::int64_t e2 = import(*b, "calibre.epub");
    import(*b, "pandoc-epub3.epub");
    ok(*b, "save_collection", {{"id", nullptr}, {"details", {{"name", "sci-fi"}, {"book_ids", {e2}}}}});
    ok(*b, "mark_series", {{"name", "DUNE"}, {"status", "finished"}});

    converge();
    if (HasFatalFailure()) return;
    const json of_a = projection(*a);
    EXPECT_EQ(of_a, projection(*b));
    for (const auto& [key, item] : of_a["sync_items"].items()) EXPECT_EQ(item["dirty"], "[]") << key;

    // One e1 is left, under the smaller uuid; the other's item points into it.
    ASSERT_EQ(of_a["books"].size(), 2u);
    const std::string e2_uuid = b->value("SELECT uuid FROM books WHERE id = " + std::to_string(e2));
    std::string e1_uuid;
    for (const auto& [uuid, book] : of_a["books"].items())
        if (uuid != e2_uuid) e1_uuid = uuid;
    const std::vector<std::string> e1_items = a->rows(
        "SELECT key || '|' || json_extract(fields, '$.into[0]') FROM sync_items WHERE kind = 'book' AND "
        "json_extract(fields, '$.into[0]') IS NOT NULL");
    ASSERT_EQ(e1_items.size(), 1u);
    EXPECT_EQ(e1_items[0].substr(e1_items[0].find('|') + 1), e1_uuid);
    EXPECT_LT(e1_uuid, e1_items[0].substr(0, e1_items[0].find('|')));
    EXPECT_EQ(of_a["books"][e1_uuid]["starred"], 1);
    EXPECT_EQ(of_a["books"][e1_uuid]["rating"], 4);
    EXPECT_EQ(of_a["books"][e1_uuid]["position"]["chapter"], "ch002.xhtml");
    EXPECT_NE(a->value("SELECT cover_path FROM books WHERE uuid = '" + e1_uuid + "'"), "NULL");

    // One collection, under the smaller uuid, holding both books; one series mark.
    ASSERT_EQ(of_a["collections"].size(), 1u);
    const json collection = of_a["collections"].begin().value();
    EXPECT_EQ(collection["members"], json::array({std::min(e1_uuid, e2_uuid), std::max(e1_uuid, e2_uuid)}));
    EXPECT_EQ(a->rows("SELECT key FROM sync_items WHERE kind = 'collection' AND json_extract(fields, '$.into[0]') IS "
                      "NULL AND NOT coalesce(json_extract(fields, '$.deleted[0]'), 0)"),
              std::vector<std::string>{collection["uuid"].get<std::string>()});
    EXPECT_EQ(of_a["series"].size(), 1u);

    // The title edited on both, with the server's clock moved on between the edits.
    server.change_settings([](test_server::Settings& settings) { settings.clock = 1'900'000'000; });
    ASSERT_TRUE(done(b->round()));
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
    ASSERT_TRUE(server.put_sync_item(kEmail, "book", e2_uuid, json{{"title", {"zzz tie", std::stoll(stamp)}}}));
    converge();
    if (HasFatalFailure()) return;
    EXPECT_EQ(title_of(*a, e2_uuid), "zzz tie");
    EXPECT_EQ(title_of(*b, e2_uuid), "zzz tie");
    EXPECT_EQ(projection(*a), projection(*b));
}

}  // namespace
}  // namespace lekta::app
