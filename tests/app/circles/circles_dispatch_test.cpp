// Runs under with-keyring: lekta-dispatch, one process per command, as a borrower whose
// session is stored with secret-tool, against the test account server running as its own
// program.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/base/sha256.hpp"
#include "curl_request.hpp"
#include "lekta_dispatch_tool.hpp"
#include "test_server_program.hpp"

namespace lekta::testing {
namespace {

using test_server::curl_json;
using test_server::curl_request;

// Plays a loan through from sign-up to the opened book. Curl requests set the scene on the server:
// Ada shares a book in a family circle and Bob borrows it. Then the dispatch tool acts as Bob's
// device, first without and then with his session, and fetches the circles, the cover and the
// EPUB. Since each command is a process of its own, what one leaves for the next has to lie in the
// library folder or the keyring. Most steps use an id answered by an earlier one, so their order
// is fixed.
class CirclesDispatch : public ::testing::Test {
  protected:
    // The JSON answer of a request to the server; fails the test on another status.
    nlohmann::json ask(const std::string& method, const std::string& path,
                       const std::optional<nlohmann::json>& body,
                       const std::optional<std::string>& session = std::nullopt) {
        const auto answer = curl_json(method, server.base_url() + path,
                                      body ? std::optional(body->dump()) : std::nullopt, session);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can't be used in a function
        // that returns a value.
        EXPECT_EQ(answer.status, 200) << method << " " << path << ": " << answer.body;
        // With exceptions off, a body that isn't JSON gives a discarded value here instead of a
        // throw, after the status check has printed the body.
        return nlohmann::json::parse(answer.body, nullptr, false);
    }
    // The account has to exist before a session can be made for its address. The returned string
    // is what later requests pass as their session.
    std::string sign_up(const std::string& email) {
        ask("POST", "/_test/accounts", nlohmann::json{{"email", email}});
        return ask("POST", "/_test/sessions",
                   nlohmann::json{{"email", email}, {"device", "desk"}})["session"];
    }
    // A file's name on the server is the SHA-256 of its bytes, which is how the book item below
    // refers to the same upload.
    void put_file(const std::string& session, const std::string& bytes) {
        const auto put = curl_request("PUT", server.base_url() + "/v1/files/" + sha256_hex(bytes),
                                      {"X-Lekta-Session: " + session}, bytes);
        ASSERT_EQ(put.status, 200) << put.body;
    }

    // Passing the same folder each time lets a later process find the server that connect_server
    // chose.
    Dispatched dispatch(const std::string& command, const std::string& args) {
        return run_lekta_dispatch(library.path(), command, args);
    }

    TestServerProgram server;
    TempFolder library;
};

TEST_F(CirclesDispatch, ABorrowerReadsTheShelfAndOpensALoan) {
    const std::string ada = sign_up("ada@example.org"), bob = sign_up("bob@example.org");
    ask("POST", "/v1/circles", nlohmann::json{{"kind", "family"}, {"name", "Home"}}, ada);
    // Ada has just this one circle, so the first entry is the one created above.
    const std::string circle = ask("GET", "/v1/circles", std::nullopt, ada)["circles"][0]["id"];
    ask("POST", "/v1/circles/" + circle + "/invites",
        nlohmann::json{{"email", "bob@example.org"}, {"language", "en"}}, ada);
    const std::string invitation =
        ask("GET", "/v1/circles", std::nullopt, bob)["invitations"][0]["id"];
    ask("POST", "/v1/invitations/" + invitation + "/accept", nlohmann::json::object(), bob);

    const std::string epub =
        read_whole_file(std::filesystem::path(LEKTA_FIXTURES_DIR) / "calibre.epub");
    // Just a JPEG signature followed by text: the checks compare length and hash and never decode
    // an image.
    const std::string cover = "\xFF\xD8\xFF a cover";
    put_file(ada, epub);
    put_file(ada, cover);
    // Turns a value into a pair, such as ["Dune",1], the shape that the item's fields have below.
    const auto field = [](nlohmann::json value) {
        return nlohmann::json::array({std::move(value), 1});
    };
    // The hashes under "cover" and in the "f:" key are those of the two uploads above; they tie
    // the item to its files.
    ask("POST", "/_test/sync/items",
        nlohmann::json{{"email", "ada@example.org"},
                       {"kind", "book"},
                       {"key", "u-dune"},
                       {"fields",
                        {{"title", field("Dune")},
                         {"cover", field({{"ext", "jpg"}, {"sha", sha256_hex(cover)}})},
                         {"f:" + sha256_hex(epub), field({{"ext", "epub"},
                                                          {"format", "epub"},
                                                          {"protection", "none"},
                                                          {"size", epub.size()}})}}}});
    ask("POST", "/v1/circles/" + circle + "/shares",
        nlohmann::json{{"books", {"u-dune"}}, {"share", true}}, ada);
    const std::string owner =
        ask("GET", "/v1/circles/" + circle + "/shelf", std::nullopt, bob)["books"][0]["owner"];
    // A family circle lends at once, so this loan can be opened without Ada granting it.
    const std::string loan = ask("POST", "/v1/circles/" + circle + "/borrow",
                                 nlohmann::json{{"owner", owner}, {"book", "u-dune"}}, bob)["loan"];

    // Bob's device: the server chosen in server.json, his session in the keyring.
    ASSERT_EQ(dispatch("connect_server", R"({"url":")" + server.base_url() + R"("})").status, 0);
    // Has to come before the session is stored: the server is known by now, but nobody is logged
    // in.
    EXPECT_EQ(dispatch("circles", "{}").out,
              "You have been logged out. Log in again in the settings.");
    // secret-tool reads the secret from its standard input, so the session is passed as input and
    // not in the command line. The username attribute is the server's address.
    run_tool("secret-tool store --label=Lekta service 'Lekta: account' username " +
                 shell_quote(server.base_url()),
             bob);

    const Dispatched circles = dispatch("circles", "{}");
    ASSERT_EQ(circles.status, 0) << circles.out;
    EXPECT_EQ(nlohmann::json::parse(circles.out)["circles"][0]["id"], circle);

    const Dispatched cover_bytes = dispatch(
        "shelf_cover",
        nlohmann::json{{"circle", circle}, {"owner", owner}, {"sha", sha256_hex(cover)}}.dump());
    // The tool prints raw bytes as a summary of length and hash. This cover has 3 + 8 = 11 bytes,
    // so the line starts with "bytes 11 ".
    EXPECT_EQ(cover_bytes.out, "bytes " + std::to_string(cover.size()) + " " + sha256_hex(cover));
    const Dispatched bad_sha = dispatch(
        "shelf_cover", nlohmann::json{{"circle", circle}, {"owner", owner}, {"sha", "abc"}}.dump());
    // A refused command exits with 1 and prints the bare text, without the "error:" that the
    // in-process tests put before it.
    EXPECT_EQ(bad_sha.status, 1);
    EXPECT_EQ(bad_sha.out, "invalid id");

    // The caller picks the file id, here a negative one, and gets it back as file_id.
    const Dispatched opened =
        dispatch("open_borrowed", nlohmann::json{{"loan", loan}, {"fileId", -1}}.dump());
    ASSERT_EQ(opened.status, 0) << opened.out;
    EXPECT_EQ(nlohmann::json::parse(opened.out)["file_id"], -1);
    // The borrowed copy is named after the loan and equals Ada's upload byte for byte.
    EXPECT_EQ(read_whole_file(library / "borrowed" / (loan + ".epub")), epub);
    // The next start empties the folder.
    (void)dispatch("circles", "{}");
    EXPECT_FALSE(std::filesystem::exists(library / "borrowed"));
}

}  // namespace
}  // namespace lekta::testing
