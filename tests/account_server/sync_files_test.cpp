// POST /v1/sync and /v1/files/ between devices of one account.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account_server_fixture.hpp"
#include "curl_request.hpp"
#include "random_ids.hpp"

namespace lekta::test_server {
namespace {

struct Reply {
    long status;
    nlohmann::json body;
};

// Each test starts with one account signed in on two devices, so what one device sends can be
// looked for from the other.
class SyncAndFiles : public AccountServerTest {
protected:
    void SetUp() override {
        server.create_account({"ada@example.org", "secret-password"});
        laptop = server.sign_in("ada@example.org", "Laptop").value();
        desk = server.sign_in("ada@example.org", "Desk").value();
    }

    // A null account and library stand for a device that is joining; since is the cursor it has
    // reached.
    Reply sync(const std::string& session, const nlohmann::json& account, const nlohmann::json& library,
               std::int64_t since, const nlohmann::json& items = nlohmann::json::array()) {
        return sync_text(session, nlohmann::json{{"account", account}, {"items", items}, {"library", library},
                                                 {"since", since}}
                                      .dump());
    }
    // Takes the body as text, so that tests can send numbers and shapes exactly as written. The
    // answer must be JSON, or the parse throws.
    Reply sync_text(const std::string& session, const std::string& body) {
        const CurlAnswer answer = curl_json("POST", base_url() + "/v1/sync", body, session);
        return {answer.status, nlohmann::json::parse(answer.body)};
    }
    // A device that has joined: its account, library and cursor.
    struct Device {
        // Tests fill this struct by position, so the session, account and library must stay in
        // this order.
        std::string session;
        nlohmann::json account, library;
        // Sent as since in the next pass and replaced by the cursor of each answer.
        std::int64_t cursor = 0;
        // Gathers the items of all passes, oldest first, so back() is the latest one received.
        nlohmann::json pulled = nlohmann::json::array();
    };
    // Exchanges until the server has nothing more, as a client round does; gives the passes.
    int exchange(Device& device, const nlohmann::json& items = nlohmann::json::array()) {
        int passes = 0;
        // Items go out with the first pass only; the later passes send an empty list and just
        // pull.
        nlohmann::json pushing = items;
        while (true) {
            const Reply reply = sync(device.session, device.account, device.library, device.cursor, pushing);
            EXPECT_EQ(reply.status, 200) << reply.body;
            // A failed EXPECT does not leave the function, so this return keeps a refusal from
            // being read as a page.
            if (reply.status != 200) return passes;
            ++passes;
            pushing = nlohmann::json::array();
            device.account = reply.body["account"];
            device.library = reply.body["library"];
            device.cursor = reply.body["cursor"];
            for (const auto& item : reply.body["items"]) device.pulled.push_back(item);
            // The last page counts as well: an exchange that finds nothing new still gives 1.
            if (!reply.body["more"].get<bool>()) return passes;
        }
    }

    std::string laptop, desk;
};

// The fields map each name to a pair of value and stamp, such as {"title": ["Dune", 10]}.
nlohmann::json item(const std::string& kind, const std::string& key, const nlohmann::json& fields) {
    return {{"fields", fields}, {"key", key}, {"kind", kind}};
}

// Follows three fields from the first device to the second in pages of two, then lets both devices
// write the same title and checks that they end at the same cursor.
TEST_F(SyncAndFiles, TwoDevicesPushAndPullInPagesAndConverge) {
    server.change_settings([](Settings& settings) {
        settings.sync_page_size = 2;
        settings.clock = 1700000000;
    });
    Device first{laptop, nullptr, nullptr};
    const Reply joined = sync(laptop, nullptr, nullptr, 0);
    ASSERT_EQ(joined.status, 200);
    EXPECT_EQ(joined.body["items"], nlohmann::json::array());
    EXPECT_EQ(joined.body["cursor"], 0);
    EXPECT_EQ(joined.body["more"], false);
    EXPECT_EQ(joined.body["ends"], false);
    // The clock is set in seconds, but a sync answer gives milliseconds: 1700000000 becomes
    // 1700000000000.
    EXPECT_EQ(joined.body["time"], 1700000000000);
    first.account = joined.body["account"];
    first.library = joined.body["library"];

    // Three fields in two items: title and authors of u1, then mark of dune. With a page size of 2
    // they need two pages.
    exchange(first, nlohmann::json::array({item("book", "u1", {{"title", {"Dune", 10}}, {"authors", {{"Frank Herbert"}, 10}}}),
                                           item("series", "dune", {{"mark", {true, 11}}})}));

    // The second device joins and pulls the three fields two at a time.
    Device second{desk, nullptr, nullptr};
    const Reply page = sync(desk, nullptr, nullptr, 0);
    EXPECT_EQ(page.body["more"], true);
    // The cursor stops after the two fields sent, so the third is still to come.
    EXPECT_EQ(page.body["cursor"], 2);
    EXPECT_EQ(page.body["items"].size(), 1u) << "two fields of one book travel as one item";
    EXPECT_EQ(page.body["items"][0]["fields"].size(), 2u);
    second.account = page.body["account"];
    second.library = page.body["library"];
    second.cursor = 2;
    // Going on from cursor 2, one pass brings the remaining field and ends at 3.
    EXPECT_EQ(exchange(second), 1);
    EXPECT_EQ(second.cursor, 3);
    EXPECT_EQ(second.pulled.back(), item("series", "dune", {{"mark", {true, 11}}}));

    // A newer title from the second device reaches the first; an older one does not win.
    exchange(second, nlohmann::json::array({item("book", "u1", {{"title", {"Dune Messiah", 20}}})}));
    // The stamp 15 loses to the stored 20, and the same exchange brings the first device the
    // winning title.
    exchange(first, nlohmann::json::array({item("book", "u1", {{"title", {"Children of Dune", 15}}})}));
    EXPECT_EQ(first.pulled.back(), item("book", "u1", {{"title", {"Dune Messiah", 20}}}));
    // Lets the second device catch up before the cursors are compared.
    exchange(second);
    EXPECT_EQ(first.cursor, second.cursor);
    const nlohmann::json library = server.synced_library("ada@example.org").value();
    EXPECT_EQ(library["sequence"], first.cursor);
    EXPECT_EQ(library["items"][0]["fields"]["title"], nlohmann::json({"Dune Messiah", 20}));
}

TEST_F(SyncAndFiles, EqualStampsResolveByTheJsonText) {
    const struct {
        // The greater JSON text wins, compared character by character. "Dune" beats "Dune Messiah"
        // because the quote (0x22) follows the space (0x20); 9 beats 10 because "9" follows "1";
        // true beats false by its first letter; null beats "text" because "n" follows the opening
        // quote.
        nlohmann::json stored, pushed, winner;
    } cases[] = {
        {"Dune Messiah", "Dune", "Dune"},  // the closing quote sorts after the space
        {"Dune", "Dune Messiah", "Dune"},
        {10, 9, 9},
        {true, false, true},
        {"text", nullptr, nullptr},
        {{{"b", 1}, {"a", 2}}, {{"a", 2}, {"b", 0}}, {{"a", 2}, {"b", 1}}},  // keys sorted: {"a":2,"b":1} wins
    };
    const Reply joined = sync(laptop, nullptr, nullptr, 0);
    for (const auto& test : cases) {
        // Stored and pushed values both carry the stamp 7, so only the values can decide. Both
        // orders of the Dune pair are tried, to show that the result does not depend on which came
        // first.
        server.put_sync_item("ada@example.org", "book", "u1", {{"field", {test.stored, 7}}});
        const Reply reply = sync(laptop, joined.body["account"], joined.body["library"], 0,
                                 nlohmann::json::array({item("book", "u1", {{"field", {test.pushed, 7}}})}));
        ASSERT_EQ(reply.status, 200);
        const nlohmann::json stored = server.synced_library("ada@example.org").value()["items"][0]["fields"]["field"];
        EXPECT_EQ(stored, nlohmann::json({test.winner, 7})) << test.stored << " against " << test.pushed;
    }
}

// Covers the refusals that depend on the state of the account or library rather than on the form
// of the body.
TEST_F(SyncAndFiles, SyncRefusals) {
    const Reply joined = sync(laptop, nullptr, nullptr, 0);
    const nlohmann::json account = joined.body["account"], library = joined.body["library"];
    // An answer without an "error" member gives an empty code here, so a sync accepted by mistake
    // shows up as a failed comparison instead of an exception.
    const auto refused = [](const Reply& reply) { return std::make_pair(reply.status, reply.body.value("error", "")); };

    EXPECT_EQ(refused(sync(laptop, "someone-else", library, 0)), std::make_pair(409L, std::string("other_account")));
    ASSERT_TRUE(server.delete_library("ada@example.org"));
    // The device still names the deleted library and a cursor within it, so it is told that the
    // library is a new one.
    EXPECT_EQ(refused(sync(laptop, account, library, 5)), std::make_pair(409L, std::string("new_library")));
    // The null account marks this as joining, so the outdated library is no obstacle, and the
    // answer names the new one.
    const Reply rejoined = sync(laptop, nullptr, library, 0);
    EXPECT_EQ(rejoined.status, 200) << "a library that joins is accepted";
    EXPECT_NE(rejoined.body["library"], library);

    const struct {
        std::string name;
        AccountChange change;
        // Each lambda is called on the spot to build a change with a single member set.
        std::string code;
    } flags[] = {{"ended", [] { AccountChange c; c.ended = true; return c; }(), "ended"},
                 {"deactivated", [] { AccountChange c; c.active = false; return c; }(), "not_active"}};
    for (const auto& test : flags) {
        server.create_account({"bob@example.org", std::nullopt});
        server.change_account("bob@example.org", test.change);
        const std::string bob = server.sign_in("bob@example.org", "B").value();
        EXPECT_EQ(refused(sync(bob, nullptr, nullptr, 0)), std::make_pair(403L, test.code)) << test.name;
    }
    // An account that is ending still syncs and only gets the notice "ends", whereas an ended one
    // is refused with 403.
    AccountChange ending;
    ending.ending = true;
    server.change_account("ada@example.org", ending);
    EXPECT_EQ(sync(laptop, nullptr, nullptr, 0).body["ends"], true);
}

TEST_F(SyncAndFiles, SyncBodiesAreCheckedStrictly) {
    // One fault each, in order: since missing, an extra member, a fractional since, an unknown
    // kind, no kind, a stamp written as 1.0, a stamp one above the signed 64-bit maximum, and a
    // field without a stamp.
    const std::string bodies[] = {
        R"({"account":null,"items":[],"library":null})",
        R"({"account":null,"extra":1,"items":[],"library":null,"since":0})",
        R"({"account":null,"items":[],"library":null,"since":1.5})",
        R"({"account":null,"items":[{"fields":{},"key":"u","kind":"shelf"}],"library":null,"since":0})",
        R"({"account":null,"items":[{"fields":{},"key":"u"}],"library":null,"since":0})",
        R"({"account":null,"items":[{"fields":{"t":["x",1.0]},"key":"u","kind":"book"}],"library":null,"since":0})",
        R"({"account":null,"items":[{"fields":{"t":["x",9223372036854775808]},"key":"u","kind":"book"}],"library":null,"since":0})",
        R"({"account":null,"items":[{"fields":{"t":["x"]},"key":"u","kind":"book"}],"library":null,"since":0})",
    };
    for (const auto& body : bodies) {
        const Reply reply = sync_text(laptop, body);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_EQ(reply.body["error"], "bad_request") << body;
    }
    // This stamp is the smallest signed 64-bit integer, the far end of the range, and must still
    // be accepted.
    const Reply largest = sync_text(
        laptop,
        R"({"account":null,"items":[{"fields":{"t":["x",-9223372036854775808]},"key":"u","kind":"book"}],"library":null,"since":0})");
    EXPECT_EQ(largest.status, 200);
}

// Adds raw uploads and downloads to the two signed-in devices.
class Files : public SyncAndFiles {
protected:
    // The hash in the address is given apart from the bytes, so a test can send a pair that does
    // not match.
    CurlAnswer put(const std::string& sha, const std::string& bytes, const std::string& session) {
        return curl_request("PUT", base_url() + "/v1/files/" + sha,
                            {"Content-Type: application/octet-stream", "X-Lekta-Session: " + session}, bytes);
    }
    CurlAnswer get(const std::string& sha, const std::string& session) {
        return curl_request("GET", base_url() + "/v1/files/" + sha, {"X-Lekta-Session: " + session});
    }
};

// Uploads from the laptop and reads from the desk, which shows that files belong to the account
// and not to the device.
TEST_F(Files, UploadCheckAndDownload) {
    const std::string book = "the bytes of a book", cover = "a cover";
    const std::string book_sha = sha256_hex(book), cover_sha = sha256_hex(cover);

    const CurlAnswer damaged = put(book_sha, "other bytes", laptop);
    EXPECT_EQ(damaged.status, 400);
    EXPECT_EQ(damaged.body, R"({"error":"damaged"})");
    // A refused upload must leave nothing behind under the claimed hash.
    EXPECT_FALSE(server.stored_file("ada@example.org", book_sha));
    EXPECT_EQ(put(book_sha, book, laptop).body, "{}");

    const CurlAnswer missing =
        curl_json("POST", base_url() + "/v1/files/missing",
                  nlohmann::json{{"files", {cover_sha, book_sha, sha256_hex("x")}}}.dump(), desk);
    // The book is held already, so two of the three hashes come back, in the order they were asked
    // for. The bodies are compared as text, so the order matters.
    EXPECT_EQ(missing.body, nlohmann::json({{"missing", {cover_sha, sha256_hex("x")}}}).dump());

    const CurlAnswer fetched = get(book_sha, desk);
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, book);
    const CurlAnswer absent = get(cover_sha, desk);
    EXPECT_EQ(absent.status, 404);
    EXPECT_EQ(absent.body, R"({"error":"file_missing"})");

    // Swaps the stored bytes but keeps the hash. The download returns them as they are, so a
    // client can be tested against a damaged file.
    ASSERT_TRUE(server.corrupt_file("ada@example.org", book_sha, "broken"));
    EXPECT_EQ(get(book_sha, desk).body, "broken");

    // Another account holds its own files.
    server.create_account({"bob@example.org", std::nullopt});
    // Knowing the hash of a file in another account is not enough to fetch it.
    EXPECT_EQ(get(book_sha, server.sign_in("bob@example.org", "B").value()).status, 404);
}

TEST_F(Files, LimitsOfTheStore) {
    AccountChange small;
    // Room for 10 bytes: the first file takes 6, sending it again adds nothing, and the second
    // would bring the total to 13.
    small.quota = 10;
    server.change_account("ada@example.org", small);
    const std::string first = "123456", second = "abcdefg";
    EXPECT_EQ(put(sha256_hex(first), first, laptop).status, 200);
    EXPECT_EQ(put(sha256_hex(first), first, laptop).status, 200) << "a file held already takes no more room";
    const CurlAnswer full = put(sha256_hex(second), second, laptop);
    EXPECT_EQ(full.status, 507);
    EXPECT_EQ(full.body, R"({"error":"storage_full"})");

    // Raises the quota to 1 GiB, so that the next upload meets the limit for one file and not the
    // one for the account.
    small.quota = 1ull << 30;
    server.change_account("ada@example.org", small);
    // One byte over the default max_file_mb of 95: 95 * 1048576 is 99614720.
    const std::string too_large(99614721, 'x');
    const CurlAnswer over = put(sha256_hex(too_large), too_large, laptop);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.body, R"({"error":"too_large"})");

    // Uppercase digits, 63 digits instead of 64, and a text that is no hash. Downloads must answer
    // 400 as well, not the 404 of a well-formed hash that is not held.
    for (const std::string& bad : {"ABCDEF" + sha256_hex(first).substr(6), sha256_hex(first).substr(1), std::string("x")}) {
        EXPECT_EQ(put(bad, first, laptop).status, 400) << bad;
        EXPECT_EQ(get(bad, laptop).status, 400) << bad;
    }
    // An empty list is refused too, so a client with nothing to ask must not send the request.
    const CurlAnswer none = curl_json("POST", base_url() + "/v1/files/missing", R"({"files":[]})", laptop);
    EXPECT_EQ(none.status, 400);
}

}  // namespace
}  // namespace lekta::test_server
