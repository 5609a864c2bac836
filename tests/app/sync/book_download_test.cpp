// download_book's two steps on a real library, against the test account server on 127.0.0.1:
// a book that device A put into the account comes to device B with its file; the texts for a
// missing session, a missing book and a book without a ready file, with no request made.
#include "app/sync/book_download.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/account/server_messages.hpp"
#include "fixture_books.hpp"
#include "sync_printers.hpp"
#include "outcome_text.hpp"
#include "sync_server_fixture.hpp"

namespace lekta::app {
namespace {

using lekta::testing::outcome_text;

using json = nlohmann::json;
using lekta::testing::kFixtureBooks;
using lekta::testing::SyncDevice;

const std::string kNotInAccount = "This file is not in your Lekta Account yet. Open Lekta on the device that has it.";

class BookDownload : public lekta::testing::SyncServerTest {
protected:
    void SetUp() override {
        SyncServerTest::SetUp();
        a = device(ServerKind::Default, "A");
        b = device(ServerKind::Default, "B");
    }
    static std::int64_t import(SyncDevice& d, const std::string& name) { return d.import_book(kFixtureBooks / name); }
    std::int64_t id_on(SyncDevice& d, const std::string& uuid) {
        return std::stoll(d.value("SELECT id FROM books WHERE uuid = '" + uuid + "'"));
    }
    std::expected<void, std::string> download(SyncDevice& d, std::int64_t id) {
        return download_book_blocking(d.library(), d.context().account(), id);
    }
    AppState& state_of(SyncDevice& d) { return d.app_state(); }

    std::unique_ptr<SyncDevice> a;
    std::unique_ptr<SyncDevice> b;
};

TEST_F(BookDownload, BringsTheAccountsFileAndAnswersTheBookWithIt) {
    const std::int64_t on_a = import(*a, "calibre.azw3");
    const std::string uuid = a->value("SELECT uuid FROM books WHERE id = " + std::to_string(on_a));
    const std::string sha = a->value("SELECT sha256 FROM files WHERE book_id = " + std::to_string(on_a));
    ASSERT_TRUE(std::holds_alternative<SyncDone>(a->round()));
    ASSERT_TRUE(std::holds_alternative<SyncDone>(b->round()));
    const std::int64_t on_b = id_on(*b, uuid);
    EXPECT_EQ(b->value("SELECT count(*) FROM files"), "0");

    server.clear_requests();
    ASSERT_EQ(outcome_text(download(*b, on_b)), "ok");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/v1/files/" + sha);
    auto book = download_book_lookup_blocking(state_of(*b), &b->sync(), on_b);
    ASSERT_TRUE(book.has_value()) << book.error();
    ASSERT_EQ(book->files.size(), 1u);
    EXPECT_EQ(book->files[0].sha256, sha);
    EXPECT_EQ(book->files[0].format, Format::azw3);
    EXPECT_TRUE(book->elsewhere.empty());
    const std::string stored = "books/" + sha.substr(0, 2) + "/" + sha + ".azw3";
    EXPECT_EQ(b->value("SELECT path FROM files"), stored);
    EXPECT_EQ(std::filesystem::file_size(b->folder() / stored),
              std::filesystem::file_size(a->folder() / a->value("SELECT path FROM files")));
    EXPECT_TRUE(std::filesystem::is_empty(b->folder() / "downloads"));

    // Now that it has a file, the account has nothing more for it.
    EXPECT_EQ(outcome_text(download(*b, on_b)), kNotInAccount);

    // Removed between the two steps: the lookup's own text.
    ASSERT_EQ(b->call("remove_books", json{{"ids", {on_b}}}.dump()), "null");
    EXPECT_EQ(download_book_lookup_blocking(state_of(*b), &b->sync(), on_b),
              std::unexpected("book " + std::to_string(on_b) + " not found"));
}

TEST_F(BookDownload, RefusesWithoutARequestWhenThereIsNothingToFetch) {
    // A book of B whose file is still on its way up from another device.
    b->sql("INSERT INTO books (uuid, metadata) VALUES ('u-wait', '{\"title\":\"T\",\"authors\":[],\"language\":null,\"publisher\":null,\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],\"published\":null}')");
    b->sql("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', 'u-wait', ?1, '[]')",
           json{{"f:" + std::string(64, 'a'), {{{"ext", "epub"}, {"format", "epub"}}, 1}},
                {"u:" + std::string(64, 'a'), {false, 1}}}
               .dump());
    const std::int64_t waiting = id_on(*b, "u-wait");
    server.clear_requests();
    EXPECT_EQ(outcome_text(download(*b, waiting)), kNotInAccount);
    EXPECT_EQ(outcome_text(download(*b, 9999)), std::string("not found: book 9999"));

    // Logged out: the text comes before the book is looked up, for any id.
    AccountAccess access = b->context().account();
    access.load_session = []() -> std::expected<std::optional<std::string>, std::string> { return std::nullopt; };
    for (std::int64_t id : {waiting, std::int64_t{9999}})
        EXPECT_EQ(outcome_text(download_book_blocking(b->library(), access, id)), std::string(kLoggedOutText));
    EXPECT_TRUE(server.requests().empty());

    // The id is decoded before anything else.
    EXPECT_TRUE(b->call("download_book", R"({"id":"7"})").starts_with("error:invalid args `id` for command `download_book`: "))
        << b->call("download_book", R"({"id":"7"})");
}

}  // namespace
}  // namespace lekta::app
