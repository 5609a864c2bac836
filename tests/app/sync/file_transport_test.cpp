// Single files between a device and the test account server on 127.0.0.1: the missing check
// and its answers, uploads streamed from a file with their refusals, downloads into a new file
// with the body limit, and no request at all for a name that is not a SHA-256.
#include "app/sync/file_transport.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "account_client_fixture.hpp"
#include "app/account/server_messages.hpp"
#include "core/base/sha256.hpp"
#include "memory_account_access.hpp"
#include "sync_server_fixture.hpp"
#include "outcome_text.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using lekta::testing::outcome_text;

// Fills in the quota alone; the tests pass it to `change_account` to make an upload fit or not.
test_server::AccountChange quota_of(std::uint64_t bytes) {
    test_server::AccountChange change;
    change.quota = bytes;
    return change;
}

using lekta::testing::answering;
using lekta::testing::scripted;
using test_server::ScriptedAnswer;

// Gives the exact bytes, and an empty string for a file that cannot be opened. A test that expects
// an empty file therefore has to check the size on disk.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A sparse file of that size whose one byte at its middle is `mark`.
std::filesystem::path sparse_file(const std::filesystem::path& path, std::uint64_t size, char mark) {
    { std::ofstream create(path, std::ios::binary); }
    // The file must exist before it is resized, hence the empty one made above. The growth is
    // filled with zeros.
    std::filesystem::resize_file(path, size);
    // `in` together with `out` opens the file without truncating it, so the size just set stays.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(size / 2));
    out.put(mark);
    return path;
}

// Calls the transport functions with a session and an `AccountAccess` alone, without a library or
// a journal. The session is kept in memory, where a test can see whether a refusal removed it.
class FileTransport : public lekta::testing::SyncServerTest {
protected:
    void SetUp() override {
        SyncServerTest::SetUp();
        // The order matters: the server issues the session, the memory store is filled with it,
        // and the access is built on that store.
        session = *server.sign_in(kEmail, "desk");
        memory = std::make_unique<lekta::testing::MemorySession>(session);
        access = memory->access(base_url(), ServerKind::Default);
    }
    std::filesystem::path write(const std::string& name, std::string_view bytes) {
        const auto path = folder.path() / name;
        // The stream is closed at the end of the statement, so the file is complete when its path
        // is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string session;
    std::unique_ptr<lekta::testing::MemorySession> memory;
    AccountAccess access;
    lekta::testing::TempFolder folder;
};

TEST_F(FileTransport, AnUploadedFileComesBackWholeAndTheMissingCheckKnowsIt) {
    const std::string bytes = "a book's bytes";
    const std::string sha = sha256_hex(bytes);
    // Has the form of a SHA-256 but is never uploaded, so it stays missing in both checks.
    const std::string absent = std::string(64, 'e');
    const std::vector<std::string> both = {sha, absent};
    EXPECT_EQ(ask_missing(access, session, both).value().missing, both);

    ASSERT_EQ(outcome_text(upload_file(access, session, sha, write("book.epub", bytes))), "ok");
    const auto put = server.requests().back();
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.target, "/v1/files/" + sha);
    EXPECT_EQ(put.header("Content-Type"), "application/octet-stream");
    // The size is known in advance and sent, here 14 bytes, although the body is streamed from a
    // file.
    EXPECT_EQ(put.header("Content-Length"), std::to_string(bytes.size()));
    EXPECT_EQ(put.header("X-Lekta-Session"), session);
    // A client that sends "Expect: 100-continue" may wait for an answer before it sends the body;
    // this upload does not ask for that.
    EXPECT_EQ(put.header("Expect"), std::nullopt);
    EXPECT_EQ(server.stored_file(kEmail, sha), bytes);

    EXPECT_EQ(ask_missing(access, session, both).value().missing, std::vector<std::string>{absent});
    const auto asked = server.requests().back();
    // The hashes go out in the order in which the caller gave them.
    EXPECT_EQ(asked.body, R"({"files":[")" + sha + R"(",")" + absent + R"("]})");
    EXPECT_EQ(asked.header("Content-Type"), "application/json");

    const auto landed = folder.path() / "landed";
    ASSERT_EQ(outcome_text(download_file(access, session, sha, landed)), "ok");
    EXPECT_EQ(read_file(landed), bytes);
}

TEST_F(FileTransport, TheMissingAnswerIsReadStrictly) {
    const std::string nonsense = "Lekta's server gave an answer that makes no sense: ";
    // `expected` holds either the list to be read or the beginning of the error text.
    struct Case {
        ScriptedAnswer answer;
        std::expected<std::vector<std::string>, std::string> expected;
    };
    const std::string sha = std::string(64, 'a');
    // An unknown field is ignored, while an absent list, a repeated key and an entry that is not a
    // text are refused. A 507 becomes the text for full storage, and a 500 gives its number
    // without the body.
    const Case cases[] = {
        {scripted(200, R"({"missing":[],"more":1})"), std::vector<std::string>{}},
        {scripted(200, R"({"missing":[")" + sha + R"("]})"), std::vector<std::string>{sha}},
        {scripted(200, "{}"), std::unexpected(nonsense + "\"missing\" is not there")},
        {scripted(200, R"({"missing":[],"missing":[]})"), std::unexpected(nonsense + "\"missing\" is given twice")},
        {scripted(200, R"({"missing":[1]})"), std::unexpected(nonsense + "\"missing\" holds a non-text")},
        {scripted(507, R"({"error":"storage_full"})"), std::unexpected(storage_full_message(ServerKind::Default))},
        {scripted(500, "oops"), std::unexpected(std::string("Lekta's server did not accept this (500)."))},
    };
    for (const Case& c : cases) {
        // Serves the scripted answer to the one request that this case makes.
        server.override_next(answering(c.answer));
        auto missing = ask_missing(access, session, std::vector<std::string>{sha});
        if (c.expected) {
            ASSERT_TRUE(missing.has_value()) << c.answer.body << ": " << missing.error();
            EXPECT_EQ(missing->missing, *c.expected);
        } else {
            // Compares only the beginning, so details after the expected text do not matter.
            EXPECT_EQ(missing.error().substr(0, c.expected.error().size()), c.expected.error()) << c.answer.body;
        }
    }
}

TEST_F(FileTransport, UploadRefusalsGiveTheirTextsAndALoggedOutOneForgetsTheSession) {
    const auto file = write("book.epub", "bytes");
    const std::string sha = sha256_hex("bytes");
    // The file was never created, so the system's own error comes back instead of a text of the
    // server.
    EXPECT_EQ(outcome_text(upload_file(access, session, sha, folder.path() / "gone.epub")), std::string("No such file or directory (os error 2)"));

    // The file has 5 bytes and the account allows 3.
    ASSERT_TRUE(server.change_account(kEmail, quota_of(3)));
    EXPECT_EQ(outcome_text(upload_file(access, session, sha, file)), storage_full_message(ServerKind::Default));
    // Room for 1 GiB, so that the refusals below have causes other than a full account.
    ASSERT_TRUE(server.change_account(kEmail, quota_of(1ull << 30)));
    // The name is well formed but is not the hash of "bytes", which the server reports as damage.
    EXPECT_EQ(outcome_text(upload_file(access, session, std::string(64, 'a'), file)), refusal_message("damaged", ServerKind::Default));
    // One byte over the limit. Its name does not match its content either, yet the answer is about
    // the size.
    const auto large = sparse_file(folder.path() / "large", kAccountFileLimit + 1, 'L');
    EXPECT_EQ(outcome_text(upload_file(access, session, std::string(64, 'b'), large)), refusal_message("too_large", ServerKind::Default));

    server.override_next(answering(ScriptedAnswer::refusal(401, "session")));
    EXPECT_EQ(outcome_text(upload_file(access, session, sha, file)), std::string(kLoggedOutText));
    // The 401 did more than give a text: the stored session is gone. This case comes last because
    // the store is empty afterwards.
    EXPECT_EQ(memory->session(), std::nullopt);
}

TEST_F(FileTransport, ADownloadReadsAtMostTheLimitAndLeavesNoFileWhenItFails) {
    const auto landed = folder.path() / "landed";
    const std::string sha = std::string(64, 'c');
    const std::string missing_text(refusal_message("file_missing", ServerKind::Default));
    EXPECT_EQ(outcome_text(download_file(access, session, sha, landed)), missing_text);
    EXPECT_FALSE(std::filesystem::exists(landed));

    // A body of exactly the limit is accepted. Its bytes do not hash to the requested name and the
    // answer is still "ok", so `download_file` leaves the comparison to its caller.
    server.override_next(answering(ScriptedAnswer::filler(200, kAccountFileLimit)));
    ASSERT_EQ(outcome_text(download_file(access, session, sha, landed)), "ok");
    EXPECT_EQ(std::filesystem::file_size(landed), kAccountFileLimit);
    // Removed so that the check after the next download shows what that download left behind.
    std::filesystem::remove(landed);

    // One byte more breaks off the transfer, and the caller sees it as a failed connection, not as
    // a refusal.
    server.override_next(answering(ScriptedAnswer::filler(200, kAccountFileLimit + 1)));
    auto longer = download_file(access, session, sha, landed);
    ASSERT_FALSE(longer.has_value());
    EXPECT_TRUE(longer.error().starts_with("Lekta's server could not be reached: ")) << longer.error();
    EXPECT_FALSE(std::filesystem::exists(landed));

    ScriptedAnswer cut = ScriptedAnswer::filler(200, 100'000);
    // The connection ends after 50,000 of 100,000 bytes. The half that arrived must not stay as a
    // file.
    cut.cut_after = 50'000;
    server.override_next(answering(cut));
    EXPECT_FALSE(download_file(access, session, sha, landed).has_value());
    EXPECT_FALSE(std::filesystem::exists(landed));

    // An empty body is an empty file; a destination that cannot be made is the system's text.
    server.override_next(answering(scripted(200, "")));
    ASSERT_EQ(outcome_text(download_file(access, session, sha, landed)), "ok");
    EXPECT_EQ(std::filesystem::file_size(landed), 0u);
    server.override_next(answering(scripted(200, "x")));
    // The parent folder is not created for the caller, so opening the destination fails with the
    // system's text.
    EXPECT_EQ(outcome_text(download_file(access, session, sha, folder.path() / "no-folder" / "landed")), std::string("No such file or directory (os error 2)"));
}

// Names are checked before anything is sent, for uploads and downloads alike, because they become
// part of the request's path.
TEST_F(FileTransport, ANameThatIsNoSha256SendsNothing) {
    const auto file = write("book.epub", "bytes");
    server.clear_requests();
    // One digit too few, upper case, a path of exactly 64 characters (7 + 57), and a valid hash
    // followed by a query. Length alone would let the second and third through.
    for (const std::string& name : {std::string(63, 'a'), std::string(64, 'A'), "../sync" + std::string(57, 'a'),
                                    std::string(64, 'a') + "?x=1"}) {
        EXPECT_FALSE(upload_file(access, session, name, file).has_value()) << name;
        EXPECT_FALSE(download_file(access, session, name, folder.path() / "landed").has_value()) << name;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "landed"));
}

}  // namespace
}  // namespace lekta::app
