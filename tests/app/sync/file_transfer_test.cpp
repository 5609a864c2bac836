// The transfer steps of a round against the test account server on 127.0.0.1, on libraries
// whose journal a test plants or fills through the program's commands: the upload order and
// its limits, the missing check, a full account, covers and their checks, downloads that the
// account lacks or that arrive damaged, the path after the account ended, and requests held
// by the server while the page's commands go on.
#include "app/sync/file_transfer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "account_client_fixture.hpp"
#include "app/account/server_messages.hpp"
#include "app/sync/file_transport.hpp"
#include "core/base/sha256.hpp"
#include "fixture_books.hpp"
#include "sync_server_fixture.hpp"

namespace lekta::app {
namespace {

// Sets just the quota and leaves the other fields of the change at their defaults. The bytes are
// the account's whole allowance, including what it already stores.
test_server::AccountChange quota_of(std::uint64_t bytes) {
    test_server::AccountChange change;
    change.quota = bytes;
    return change;
}

using namespace std::chrono_literals;
using json = nlohmann::json;
using lekta::testing::answering;
using lekta::testing::kFixtureBooks;
using lekta::testing::SyncDevice;

// Reads in binary, so the bytes come back as they are on disk. A path that cannot be opened gives
// an empty string, not an error.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Loads the whole file into memory before hashing it, also for the planted files as large as the
// account's limit.
std::string sha_of_file(const std::filesystem::path& path) { return sha256_hex(read_file(path)); }

// A file of the library folder: small ones by content, large ones sparse with one marked byte.
struct PlantedFile {
    // Used when `sparse_size` is zero; otherwise it is ignored, and the tests leave it empty.
    std::string content;
    std::uint64_t sparse_size = 0;
    // Written at offset `sparse_size / 2`. It gives a sparse file content of its own, so that its
    // SHA-256 differs from that of a file of zeros.
    char mark = 0;
};

// Drives `transfer_files` directly on the device `d`, one step at a time. A test plants rows in
// `books`, `files` and `sync_items`, keeps its own `TransferState` as the memory of one round, and
// then compares the server's request log with the journal. Tests that need the exchange as well
// call the device's `round()` instead.
class FileTransfer : public lekta::testing::SyncServerTest {
protected:
    void SetUp() override {
        SyncServerTest::SetUp();
        d = device(ServerKind::Default, "desk");
    }

    // A live book with these files stored here and listed in its journal item; gives the
    // SHA-256 of each file.
    std::vector<std::string> plant_book(SyncDevice& on, const std::string& uuid, const std::vector<PlantedFile>& files) {
        on.sql("INSERT INTO books (uuid, metadata) VALUES (?1, '{\"title\":\"T\",\"authors\":[],\"language\":null,\"publisher\":null,\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],\"published\":null}')", uuid);
        const std::string id = on.value("SELECT id FROM books WHERE uuid = '" + uuid + "'");
        // A journal field is a pair of a value and a number, so this item starts as
        // {"title":["T",1]}.
        json fields = {{"title", {"T", 1}}};
        std::vector<std::string> shas;
        for (const PlantedFile& file : files) {
            const auto scratch = on.folder() / "scratch";
            if (file.sparse_size) {
                { std::ofstream create(scratch, std::ios::binary); }
                // `resize_file` needs an existing file, which the block above creates and closes.
                // The added bytes read as zeros.
                std::filesystem::resize_file(scratch, file.sparse_size);
                // Opening with both `in` and `out` keeps the new size; `out` alone would cut the
                // file back to nothing.
                std::fstream out(scratch, std::ios::binary | std::ios::in | std::ios::out);
                out.seekp(static_cast<std::streamoff>(file.sparse_size / 2));
                out.put(file.mark);
            } else {
                // The temporary stream closes at the end of this statement, so the bytes are on
                // disk before the file is hashed.
                std::ofstream(scratch, std::ios::binary) << file.content;
            }
            // The stored name depends on the content, so the file is written as `scratch`, hashed,
            // and then moved to its place. A hash beginning "ab12" leads to books/ab/ab12….epub.
            const std::string sha = sha_of_file(scratch);
            const std::string stored = "books/" + sha.substr(0, 2) + "/" + sha + ".epub";
            std::filesystem::create_directories((on.folder() / stored).parent_path());
            std::filesystem::rename(scratch, on.folder() / stored);
            on.sql("INSERT OR IGNORE INTO files (book_id, format, protection, path, size, sha256) VALUES (?1, 'epub', "
                   "'none', ?2, ?3, ?4)",
                   static_cast<std::int64_t>(std::stoll(id)), stored, static_cast<std::int64_t>(std::filesystem::file_size(on.folder() / stored)), sha);
            // Lists the file under "f:" but adds no "u:" entry. That missing entry is what makes
            // the file a candidate for upload.
            fields["f:" + sha] = {{{"ext", "epub"}, {"format", "epub"}, {"protection", "none"}}, 1};
            shas.push_back(sha);
        }
        on.sql("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', ?1, ?2, '[]')", uuid, fields.dump());
        return shas;
    }

    // One call is one unit of work. True means that the step did something and another should
    // follow, false that nothing is left for this round, and an error that the step failed. The
    // device must have a session, because it is dereferenced without a check.
    std::expected<bool, std::string> step(SyncDevice& on, TransferState& state) {
        return transfer_files(state, on.context(), *on.session().session());
    }
    // Steps until one answers false or fails; gives the number of steps done.
    int steps_until_done(SyncDevice& on, TransferState& state) {
        // The limit turns a transfer that never answers false into a test failure instead of an
        // endless loop.
        for (int done = 0; done < 40; ++done) {
            auto more = step(on, state);
            EXPECT_TRUE(more.has_value()) << more.error();
            // The last step, which answers false, is not counted: four uploads give 4 after five
            // calls. A failed step ends the loop too, after the expectation above has reported it.
            if (!more || !*more) return done;
        }
        ADD_FAILURE() << "the transfer did not end";
        return -1;
    }
    // "METHOD target" of every file request, in order.
    std::vector<std::string> file_requests() {
        std::vector<std::string> out;
        // Leaves out the exchange on /v1/sync but keeps the missing check, since its target also
        // starts with /v1/files/.
        for (const auto& request : server.requests())
            if (request.target.starts_with("/v1/files/")) out.push_back(request.method + " " + request.target);
        return out;
    }
    static std::int64_t import(SyncDevice& on, const std::string& name) { return on.import_book(kFixtureBooks / name); }

    std::unique_ptr<SyncDevice> d;
};

// Plants files of 3, 5 and 5 bytes, one exactly at the limit and one a byte above it, spread over
// several books. The order must therefore come from size and then SHA-256, not from the book or
// the order of planting.
TEST_F(FileTransfer, UploadsGoSmallestFirstThenBySha256WithOneMissingCheckEachAndTheTooLargeCountedOnce) {
    const auto small = plant_book(*d, "u1", {{"abc"}, {"12345"}})[0];
    // The second file has exactly the allowed size and must still go up, so the limit itself is
    // included.
    const auto pair = plant_book(*d, "u2", {{"54321"}, {"", kAccountFileLimit, 'a'}});
    const auto too_large = plant_book(*d, "u3", {{"", kAccountFileLimit + 1, 'b'}})[0];
    // A second book with the same too-large file counts once.
    d->sql("INSERT INTO books (uuid, metadata) VALUES ('u4', '{\"title\":\"T\",\"authors\":[],\"language\":null,\"publisher\":null,\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],\"published\":null}')");
    // This book has a journal entry for the file but no row in `files`, so the same SHA-256 is
    // named by two items.
    d->sql("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', 'u4', ?1, '[]')",
           json{{"f:" + too_large, {json::object(), 1}}}.dump());
    const std::string five_a = sha256_hex("12345");
    const std::string five_b = pair[0];
    const std::string limit = pair[1];

    TransferState state;
    server.clear_requests();
    EXPECT_EQ(steps_until_done(*d, state), 4);
    // Both files have five bytes, so the smaller hex text goes first. The test works out the order
    // because it depends on the hashes.
    const std::string first = std::min(five_a, five_b);
    const std::string second = std::max(five_a, five_b);
    EXPECT_EQ(file_requests(),
              (std::vector<std::string>{"POST /v1/files/missing", "PUT /v1/files/" + small, "POST /v1/files/missing",
                                        "PUT /v1/files/" + first, "POST /v1/files/missing", "PUT /v1/files/" + second,
                                        "POST /v1/files/missing", "PUT /v1/files/" + limit}));
    // The first check names all four candidates in upload order and leaves out the one that is too
    // large. Later checks repeat before each upload.
    EXPECT_EQ(server.requests().front().body,
              R"({"files":[")" + small + R"(",")" + first + R"(",")" + second + R"(",")" + limit + R"("]})");
    EXPECT_EQ(state.oversized, 1u);
    EXPECT_EQ(state.moved, 4u);
    EXPECT_EQ(server.stored_file(kEmail, limit)->size(), kAccountFileLimit);
    // An upload is recorded as "u:" plus the hash with the value [true, …], in the one item that
    // lists the file.
    for (const std::string& sha : {small, first, second, limit})
        EXPECT_EQ(d->value("SELECT count(*) FROM sync_items WHERE fields LIKE '%\"u:" + sha + "\":[true,%'"), "1") << sha;
    // A file over the limit gets no "u:" entry at all, so the journal does not claim that the
    // account has it.
    EXPECT_EQ(d->value("SELECT count(*) FROM sync_items WHERE fields LIKE '%\"u:" + too_large + "\"%'"), "0");
    const auto working = d->events();
    // The total is 4, not 5: the file that is too large is left out of the progress as well.
    EXPECT_NE(std::find(working.begin(), working.end(),
                        R"(sync {"status":{"state":"working","file":1,"of":4},"changed":false})"),
              working.end());
}

TEST_F(FileTransfer, FilesTheAccountHasAreRecordedWithoutAnUploadAndAFullAccountStopsUploads) {
    const auto shas = plant_book(*d, "u1", {{"one"}, {"three"}});
    // The account got "one" from another device.
    const auto elsewhere = d->folder() / "one";
    std::ofstream(elsewhere, std::ios::binary) << "one";
    // This upload bypasses the transfer step, so the server has the bytes while the journal still
    // has no "u:" entry for them.
    ASSERT_TRUE(upload_file(d->context().account(), *d->session().session(), shas[0], elsewhere).has_value());
    // "one" takes 3 of the 4 bytes, so the 5 bytes of "three" cannot fit.
    ASSERT_TRUE(server.change_account(kEmail, quota_of(4)));

    TransferState state;
    server.clear_requests();
    // The check answers that "one" is not missing. The step records this and ends there, which is
    // why no PUT follows.
    ASSERT_EQ(step(*d, state), true);
    EXPECT_EQ(file_requests(), std::vector<std::string>{"POST /v1/files/missing"});
    // SQLite gives a JSON true as 1. The key is quoted inside the path because it contains a
    // colon, and [0] takes the value out of the pair.
    EXPECT_EQ(d->value("SELECT json_extract(fields, '$.\"u:" + shas[0] + "\"[0]') FROM sync_items"), "1");

    // "three" does not fit: the round stops uploading and says why.
    ASSERT_EQ(step(*d, state), true);
    // A full account is no error of the step: it answers true and leaves the flag in `state`. The
    // next step then answers false without even a missing check.
    EXPECT_TRUE(state.account_full);
    server.clear_requests();
    EXPECT_EQ(step(*d, state), false);
    EXPECT_TRUE(file_requests().empty());
}

// The journal's cover name is compared with the hash of the local file before any request. Four
// names that do not match must cause no traffic, and the matching one is uploaded.
TEST_F(FileTransfer, ACoverGoesUpOnlyUnderTheSha256OfTheLocalCoverFile) {
    const std::filesystem::path png = "/usr/share/calibre/images/add_book.png";
    const std::filesystem::path other_png = "/usr/share/calibre/images/arrow-up.png";
    std::filesystem::copy_file(png, d->folder() / "covers" / "own.png");
    const std::string real = sha_of_file(png);
    std::string upper = real;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // In order: the right digits in upper case, the valid hash of another image, a name one digit
    // short, and a text that would change the request's path if it were put into the URL.
    for (const std::string& planted : {upper, sha_of_file(other_png), real.substr(1), std::string("../../sync?x=") + real}) {
        // Both tables are emptied so that each name is tried on a fresh book with the same uuid.
        d->sql("DELETE FROM books");
        d->sql("DELETE FROM sync_items");
        d->sql("INSERT INTO books (uuid, metadata, cover_path) VALUES ('u1', '{\"title\":\"T\",\"authors\":[],\"language\":null,\"publisher\":null,\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],\"published\":null}', "
               "'covers/own.png')");
        d->sql("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', 'u1', ?1, '[]')",
               json{{"title", {"T", 1}}, {"cover", {{{"ext", "png"}, {"sha", planted}}, 1}}}.dump());
        TransferState state;
        server.clear_requests();
        EXPECT_EQ(step(*d, state), false) << planted;
        // Covers every target, so not even a missing check may go out for a wrong name.
        EXPECT_TRUE(server.requests().empty()) << planted;
    }
    // The cover's own SHA-256 goes up.
    d->sql("UPDATE sync_items SET fields = ?1", json{{"cover", {{{"ext", "png"}, {"sha", real}}, 1}}}.dump());
    TransferState state;
    server.clear_requests();
    EXPECT_EQ(steps_until_done(*d, state), 1);
    EXPECT_EQ(file_requests(), (std::vector<std::string>{"POST /v1/files/missing", "PUT /v1/files/" + real}));
    EXPECT_EQ(server.stored_file(kEmail, real), read_file(png));
}

// Separates two failures of a download. A file that the server does not have is noted in `skipped`
// and the round goes on, while bytes with the wrong hash make the step return an error.
TEST_F(FileTransfer, WhatTheAccountLacksIsSkippedForTheRoundAndADamagedFileEndsIt) {
    const std::string cover_sha = std::string(64, 'c');
    const std::string file_sha = std::string(64, 'f');
    d->sql("INSERT INTO books (uuid, metadata, cover_path) VALUES ('u1', '{\"title\":\"T\",\"authors\":[],\"language\":null,\"publisher\":null,\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],\"published\":null}', ?1)",
           "covers/" + cover_sha + ".png");
    // The "u:" entries claim that the account has both files, but nothing was uploaded, so both
    // downloads will be refused.
    d->sql("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', 'u1', ?1, '[]')",
           json{{"cover", {{{"ext", "png"}, {"sha", cover_sha}}, 1}},
                {"u:" + cover_sha, {true, 1}},
                {"f:" + file_sha, {{{"ext", "epub"}}, 1}},
                {"u:" + file_sha, {true, 1}}}
               .dump());
    // The book's file is fetched in this state only when the device keeps all books.
    ASSERT_EQ(d->call("set_keeps_all_books", R"({"keep":true})"), "null");
    const std::string id = d->value("SELECT id FROM books");

    TransferState state;
    server.clear_requests();
    // A refused download still counts as a step done. Each is tried once, the cover first, because
    // the skipped names are not tried again with this state.
    EXPECT_EQ(steps_until_done(*d, state), 2);
    EXPECT_EQ(file_requests(), (std::vector<std::string>{"GET /v1/files/" + cover_sha, "GET /v1/files/" + file_sha}));
    // A cover is skipped under its own SHA-256, a book's file under "book " and the local book id.
    EXPECT_EQ(state.skipped, (std::set<std::string>{cover_sha, "book " + id}));

    // Bytes that are not the file: the step fails, nothing stays.
    const auto source = d->folder() / "real";
    std::ofstream(source, std::ios::binary) << "real bytes";
    const std::string real = sha_of_file(source);
    ASSERT_TRUE(upload_file(d->context().account(), *d->session().session(), real, source).has_value());
    ASSERT_TRUE(server.corrupt_file(kEmail, real, "false bytes"));
    // Replaces all the fields, so the cover and the absent file are gone and the damaged file is
    // the only work left.
    d->sql("UPDATE sync_items SET fields = ?1",
           json{{"f:" + real, {{{"ext", "epub"}}, 1}}, {"u:" + real, {true, 1}}}.dump());
    // A new state is needed: the old one has this book in `skipped` and would pass over it.
    TransferState again;
    EXPECT_EQ(step(*d, again), std::unexpected(std::string("The file was damaged on its way. Try again")));
    EXPECT_TRUE(std::filesystem::is_empty(d->folder() / "downloads"));
    EXPECT_EQ(d->value("SELECT count(*) FROM files"), "0");
}

// Two books list the same file and only u1 holds it here. Fetching it for u2 must end after one
// step; otherwise the round would download the same bytes again and again.
TEST_F(FileTransfer, AFetchedFileThatAnotherBookHoldsCostsOneDownloadInARound) {
    const auto shas = plant_book(*d, "u1", {{"shared"}});
    ASSERT_TRUE(upload_file(d->context().account(), *d->session().session(), shas[0],
                            d->folder() / d->value("SELECT path FROM files"))
                    .has_value());
    d->sql("INSERT INTO books (uuid, metadata) VALUES ('u2', '{\"title\":\"T\",\"authors\":[],\"language\":null,\"publisher\":null,\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],\"published\":null}')");
    d->sql("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', 'u2', ?1, '[]')",
           json{{"f:" + shas[0], {{{"ext", "epub"}}, 1}}, {"u:" + shas[0], {true, 1}}}.dump());
    // Marks the file as already in the account for u1 too, so that no missing check mixes with the
    // download. The inner `json()` makes SQLite store an array instead of a text.
    d->sql("UPDATE sync_items SET fields = json_set(fields, '$.\"u:" + shas[0] + "\"', json('[true,1]')) WHERE key = 'u1'");
    ASSERT_EQ(d->call("set_keeps_all_books", R"({"keep":true})"), "null");

    TransferState state;
    server.clear_requests();
    EXPECT_EQ(steps_until_done(*d, state), 1);
    EXPECT_EQ(file_requests(), std::vector<std::string>{"GET /v1/files/" + shas[0]});
}

TEST_F(FileTransfer, AnEndingOrEndedAccountBringsEveryReadyFileWhateverKeepSays) {
    auto other = device(ServerKind::Default, "other");
    import(*other, "calibre.azw3");
    ASSERT_TRUE(std::holds_alternative<SyncDone>(other->round()));
    ASSERT_TRUE(std::holds_alternative<SyncDone>(d->round()));
    // The first round brings the book but not its file, since this device was not told to keep all
    // books.
    EXPECT_EQ(d->value("SELECT count(*) FROM files"), "0");

    // The exchange's answer says the account is ending: the file comes without "keep".
    test_server::AccountChange ending;
    ending.ending = true;
    ASSERT_TRUE(server.change_account(kEmail, ending));
    ASSERT_TRUE(std::holds_alternative<SyncDone>(d->round())) << d->status_json();
    EXPECT_EQ(d->value("SELECT count(*) FROM files"), "1");

    // Ended: every ready file comes down, nothing of this device goes up.
    ending.ending = false;
    ASSERT_TRUE(server.change_account(kEmail, ending));
    import(*other, "comic.cbz");
    ASSERT_TRUE(std::holds_alternative<SyncDone>(other->round()));
    ASSERT_TRUE(std::holds_alternative<SyncDone>(d->round()));
    EXPECT_EQ(d->value("SELECT count(*) FROM files"), "1");
    import(*d, "pandoc-epub2.epub");
    // From here the exchange itself is refused, while requests for files still reach the server.
    server.override_path("/v1/sync", answering(test_server::ScriptedAnswer::refusal(403, "ended")));
    server.clear_requests();
    EXPECT_EQ(sync_status_json(d->round()), R"({"state":"unavailable"})");
    // The first book's file, the comic that now comes down, and the one imported on this device.
    EXPECT_EQ(d->value("SELECT count(*) FROM files"), "3");
    // Makes sure that the loop below has something to look at. It then rules out the POST of a
    // missing check as well as a PUT.
    EXPECT_FALSE(file_requests().empty());
    for (const std::string& request : file_requests()) EXPECT_TRUE(request.starts_with("GET ")) << request;
}

TEST_F(FileTransfer, HeldUploadsAndDownloadsLetTheCommandsRun) {
    auto other = device(ServerKind::Default, "other");
    const std::int64_t book = import(*d, "pandoc-epub3.epub");
    const std::string sha = d->value("SELECT sha256 FROM files");
    ASSERT_EQ(d->call("set_keeps_all_books", R"({"keep":true})"), "null");
    ASSERT_EQ(other->call("set_keeps_all_books", R"({"keep":true})"), "null");
    test_server::Override hold;
    hold.hold = true;
    // Upload and download share this target, so one override holds the PUT of the first device and
    // the GET of the second. The missing check has another target and passes.
    server.override_path("/v1/files/" + sha, hold);

    // The order matters: the first device's upload puts the file into the account for the second
    // to fetch.
    for (SyncDevice* on : {d.get(), other.get()}) {
        // The round waits on its own thread, which leaves this one free to run a command while the
        // request is held.
        auto round = std::async(std::launch::async, [on] { return on->round(); });
        ASSERT_TRUE(server.wait_until_held(1)) << "no held file request";
        EXPECT_EQ(server.requests().back().target, "/v1/files/" + sha);
        // The second device gets a command that needs no book id, as `book` is an id of the first
        // device's library.
        const std::string starred = on == d.get() ? d->call("set_starred", json{{"id", book}, {"starred", true}}.dump())
                                                  : on->call("mark_series", R"({"name":"Held","starred":true})");
        EXPECT_FALSE(starred.starts_with("error:")) << starred;
        // Must come before `round.get()`, which would otherwise wait for a request that nobody
        // releases.
        server.release_held();
        EXPECT_TRUE(std::holds_alternative<SyncDone>(round.get())) << on->status_json();
    }
    EXPECT_EQ(other->value("SELECT sha256 FROM files"), sha);
}

}  // namespace
}  // namespace lekta::app
