// Fetching a book's account-only files into a real library, with the download given as a
// function that writes the bytes a test chooses: where the files land, their rows, the checks
// of their SHA-256, the failure texts, and that no download runs under the library lock.
#include "core/sync_files/account_file_fetch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/sha256.hpp"
#include "core/sync_files/file_check.hpp"
#include "outcome_text.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

using lekta::testing::outcome_text;

using namespace std::chrono_literals;

// Reads in binary mode so that the bytes can be compared exactly. A file that cannot be opened
// gives an empty text, which then fails the comparison in the test.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// reader sees all the bytes. A file already there is replaced.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Holds one fresh library per test and plays the account as a map from SHA-256 to bytes. A test
// fills the map with in_account, lists files for a book with book_in_account, then fetches through
// account_serving, which records each request. The helpers sql and rows take the library lock for
// their own duration only, so it is free when the fetch starts.
class FetchAccountFile : public ::testing::Test {
protected:
    void SetUp() override { library = open_library(folder.path()).value(); }

    // An ASSERT in a helper returns from the helper alone: after a failed statement the test is
    // marked as failed but goes on.
    template <typename... Values>
    void sql(std::string_view text, const Values&... values) {
        auto guard = library->lock();
        ASSERT_TRUE(guard.has_value());
        ASSERT_TRUE((*guard)->connection.execute(text, values...).has_value()) << text;
    }
    // Each row becomes one text with its columns joined by "|", and a column without text is read
    // as an integer. A book id, format and size thus read like "1|epub|10".
    std::vector<std::string> rows(std::string_view text) {
        auto guard = library->lock();
        auto statement = (*guard)->connection.prepare(text).value();
        std::vector<std::string> out;
        while (statement.step().value_or(false)) {
            std::string row;
            for (int i = 0; i < statement.column_count(); ++i) {
                if (i) row += "|";
                if (auto text = statement.column_text(i)) row += *text;
                else row += std::to_string(statement.column_int64(i).value());
            }
            out.push_back(row);
        }
        return out;
    }

    // A book whose account record lists these files: SHA-256 to {"ext", "format"} and whether
    // the account has its bytes.
    std::int64_t book_in_account(const std::string& uuid, const std::vector<std::tuple<std::string, std::string, bool>>& files) {
        // This nesting builds an object, {"title":["T",1]}: a list whose members are all pairs
        // starting with a text becomes an object, while ["T",1] itself stays an array.
        nlohmann::json fields = {{"title", {"T", 1}}};
        for (const auto& [sha, ext, ready] : files) {
            // The size recorded here is 9 for every file, whatever its real length, so a test can
            // tell whether a stored size came from this record or from the bytes.
            fields["f:" + sha] = {{{"ext", ext}, {"format", ext == "azw3" ? "azw3" : "epub"}, {"protection", "none"}, {"size", 9}}, 1};
            fields["u:" + sha] = {ready, 1};
        }
        sql("INSERT INTO books (uuid, metadata) VALUES (?1, '{\"title\":\"T\",\"authors\":[],\"language\":null,\"publisher\":null,\"description\":null,\"identifiers\":[],\"series\":null,\"series_index\":null,\"tags\":[],\"published\":null}')", uuid);
        // The item's key is the book's uuid, which is what ties the account record to the row in
        // books.
        sql("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', ?1, ?2, '[]')", uuid, fields.dump());
        return std::stoll(rows("SELECT id FROM books WHERE uuid = '" + uuid + "'").front());
    }

    // A download that serves the account's bytes by SHA-256, and checks that the library can be
    // locked from another thread while it runs.
    AccountFileDownload account_serving() {
        return [this](const std::string& sha, const std::filesystem::path& destination) -> std::expected<void, std::string> {
            // Recorded before anything can fail, so refused downloads are counted too and an empty
            // list proves that no download was tried.
            requested.push_back(sha);
            // The lock is tried on a second thread because the question is whether others can use
            // the library during a download. The guard is a temporary and is released as soon as
            // has_value has answered.
            auto locker = std::async(std::launch::async, [this] { return library->lock().has_value(); });
            if (locker.wait_for(5s) != std::future_status::ready) return std::unexpected("the library was locked");
            const auto bytes = account.find(sha);
            if (bytes == account.end()) return std::unexpected(std::string(kFileNotInAccountText));
            write_file(destination, bytes->second);
            return {};
        };
    }
    // Files the bytes under their true digest. A test that wants a damaged download overwrites the
    // bytes afterwards and leaves the key as it is.
    std::string in_account(const std::string& bytes) {
        const std::string sha = sha256_hex(bytes);
        account[sha] = bytes;
        return sha;
    }
    std::vector<std::filesystem::path> downloads_left() {
        std::vector<std::filesystem::path> left;
        // directory_iterator throws on a folder that does not exist, and a test that downloads
        // nothing may have none.
        if (std::filesystem::exists(folder.path() / "downloads"))
            for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "downloads")) left.push_back(entry.path());
        return left;
    }

    // Declared before the library so that it is destroyed after it: members go in reverse order,
    // and the library closes while its folder still exists.
    testing::TempFolder folder;
    SharedLibrary library;
    std::map<std::string, std::string> account;
    std::vector<std::string> requested;
};

TEST_F(FetchAccountFile, StoresEveryReadyFileUnderItsDigestWithItsRowAndNeverDownloadsUnderTheLock) {
    const std::string epub = in_account("epub bytes");
    const std::string azw3 = in_account("azw3 bytes!");
    // Listed for the book but marked as not yet uploaded. It must be passed over without a request
    // and without failing the call.
    const std::string waiting = std::string(64, 'f');
    const std::int64_t id = book_in_account("u1", {{epub, "epub", true}, {azw3, "azw3", true}, {waiting, "pdf", false}});

    ASSERT_EQ(outcome_text(fetch_account_file(*library, id, account_serving())), "ok");
    std::vector<std::string> in_order = {epub, azw3};
    // Downloads run in the order of the digests, not in the order in which the book lists its
    // files, so the expectation is sorted.
    std::sort(in_order.begin(), in_order.end());
    EXPECT_EQ(requested, in_order);
    for (const auto& [sha, ext, bytes] : {std::tuple{epub, "epub", "epub bytes"}, std::tuple{azw3, "azw3", "azw3 bytes!"}}) {
        // Files are spread over subfolders named by the first two digits of the digest: one
        // starting with "ab" lands in books/ab/.
        const std::string stored = "books/" + sha.substr(0, 2) + "/" + sha + "." + ext;
        EXPECT_EQ(read_file(folder.path() / stored), bytes);
        // The sizes expected are those of the bytes, 10 and 11, and not the 9 of the account
        // record.
        EXPECT_EQ(rows("SELECT book_id, format, protection, path, size FROM files WHERE sha256 = '" + sha + "'"),
                  std::vector<std::string>{std::to_string(id) + "|" + ext + "|none|" + stored + "|" +
                                           std::to_string(std::string_view(bytes).size())});
    }
    EXPECT_TRUE(downloads_left().empty());
}

TEST_F(FetchAccountFile, RefusesWithoutAnyDownloadWhenNothingCanBeFetched) {
    const std::string sha = in_account("bytes");
    const std::int64_t waiting = book_in_account("u1", {{std::string(64, 'a'), "epub", false}});
    // The account has this book's file ready, but the book gets a local file row below. That alone
    // is enough to refuse, even though the digests differ and x.epub is not on disk.
    const std::int64_t local = book_in_account("u2", {{sha, "epub", true}});
    sql("INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (?1, 'epub', 'none', 'x.epub', 1, ?2)",
        local, std::string(64, 'b'));
    const std::int64_t unknown = 9999;
    for (const auto& [id, text] : {std::pair{waiting, std::string(kFileNotInAccountText)},
                                   std::pair{local, std::string(kFileNotInAccountText)},
                                   std::pair{unknown, std::string("not found: book 9999")}}) {
        EXPECT_EQ(outcome_text(fetch_account_file(*library, id, account_serving())), text) << id;
    }
    EXPECT_TRUE(requested.empty());
}

TEST_F(FetchAccountFile, ADamagedDownloadLeavesNoFileAndNoRow) {
    const std::string sha = in_account("the real bytes");
    // The account now serves bytes that do not match the digest they are filed under, so the
    // download succeeds and the check after it fails.
    account[sha] = "other bytes";
    const std::int64_t id = book_in_account("u1", {{sha, "epub", true}});
    EXPECT_EQ(outcome_text(fetch_account_file(*library, id, account_serving())), std::string("The file was damaged on its way. Try again"));
    EXPECT_TRUE(downloads_left().empty());
    EXPECT_TRUE(rows("SELECT id FROM files").empty());
}

TEST_F(FetchAccountFile, AFileAnotherBookHoldsAddsNoRowAndAFailureKeepsWhatCameBefore) {
    const std::string shared = in_account("shared bytes");
    const std::int64_t holder = book_in_account("u1", {});
    sql("INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (?1, 'epub', 'none', ?2, 12, ?3)",
        holder, "books/" + shared.substr(0, 2) + "/" + shared + ".epub", shared);
    const std::int64_t other = book_in_account("u2", {{shared, "epub", true}});
    EXPECT_EQ(outcome_text(fetch_account_file(*library, other, account_serving())), "ok");
    // The digest already has its row under the first book, so the fetch succeeds and leaves that
    // row with its holder instead of adding one for "u2".
    EXPECT_EQ(rows("SELECT book_id FROM files"), std::vector<std::string>{std::to_string(holder)});

    // Of two files, the one the account lacks ends the call; the first keeps its row.
    const std::string here = in_account("a");
    // The highest possible digest sorts last, which makes sure the file that exists is fetched and
    // recorded before this one fails.
    const std::string gone = std::string(64, 'f');
    const std::int64_t third = book_in_account("u3", {{here, "epub", true}, {gone, "epub", true}});
    EXPECT_EQ(outcome_text(fetch_account_file(*library, third, account_serving())), std::string(kFileNotInAccountText));
    EXPECT_EQ(rows("SELECT sha256 FROM files WHERE book_id = " + std::to_string(third)), std::vector<std::string>{here});
}

TEST(VerifyFileSha256, KeepsAMatchingFileAndDeletesAnotherWithTheDamagedText) {
    testing::TempFolder folder;
    const auto file = folder.path() / "download";
    write_file(file, "bytes");
    EXPECT_TRUE(verify_file_sha256(file, sha256_hex("bytes")).has_value());
    EXPECT_TRUE(std::filesystem::exists(file));
    // The digest of other bytes stands for damage. A mismatch deletes the file as well as
    // reporting it, so a caller must not count on the file after a failure.
    const auto damaged = verify_file_sha256(file, sha256_hex("bytez"));
    ASSERT_FALSE(damaged.has_value());
    EXPECT_EQ(core_error_display(damaged.error()), "The file was damaged on its way. Try again");
    EXPECT_FALSE(std::filesystem::exists(file));
    // An upper-case digest of the same bytes is another text.
    write_file(file, "bytes");
    std::string upper = sha256_hex("bytes");
    // toupper is defined only for values of unsigned char and EOF, hence the cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Digests are compared as text, so callers must pass them in lower case.
    EXPECT_FALSE(verify_file_sha256(file, upper).has_value());
}

}  // namespace
}  // namespace lekta
