// Shelves, covers, borrowing and lending between two accounts of the test account server.
#include "app/circles/shelf_steps.hpp"

#include <gtest/gtest.h>

#include "account_client_fixture.hpp"
#include "circle_accounts.hpp"

namespace lekta::app {
namespace {

using testing::answering;
using testing::scripted;

// Calls the shelf and loan functions directly, with Ada as the owner and Bob as the borrower. The
// first two tests follow a shared book through the two kinds of circle: a family lends on the
// spot, while friends leave a request that Ada has to grant. The last two are about covers alone
// and use scripted answers, checking which names are let through and how large a body may be.
// Outcomes are read with value_of and error_of, where "(answered null)" stands for success without
// a value.
class ShelfRelays : public testing::CircleAccounts {
  protected:
    const std::string epub = "PK the EPUB bytes",
                      cover = std::string("\xFF\xD8\xFF\xE0 JFIF\0 cover", 18);
    // Members are initialised in the order they are declared, so this has to stay below cover.
    const std::string cover_sha = test_server::sha256_hex(cover);
};

TEST_F(ShelfRelays, AFamilyLendsAtOnce) {
    const std::string circle = circle_of_ada_and_bob("family");
    ada_has_book("u-dune", epub, cover);
    EXPECT_EQ(error_of(share_books_blocking(ada(), circle, {"u-dune"}, true)), "(answered null)");
    // Ada finds the book under "mine", while Bob finds it under "books".
    EXPECT_EQ(value_of(circle_shelf_blocking(ada(), circle))["mine"], nlohmann::json({"u-dune"}));

    const nlohmann::json shelf = value_of(circle_shelf_blocking(bob(), circle));
    EXPECT_EQ(shelf["id"], circle);
    ASSERT_EQ(shelf["books"].size(), 1u);
    const nlohmann::json copy = shelf["books"][0];
    EXPECT_EQ(copy["state"], "free");
    // The whole object is compared, so a further key beside sha would fail here.
    EXPECT_EQ(copy["cover"], nlohmann::json({{"sha", cover_sha}}));
    const std::string owner = copy["owner"];

    // The cover's bytes as they are, also through an upper-case name.
    EXPECT_EQ(shelf_cover_blocking(bob(), circle, owner, cover_sha), cover);
    std::string upper = cover_sha;
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char first.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Empties the log so that the target checked below is that of the upper-case request, which
    // must go out without being turned to lower case.
    server.clear_requests();
    (void)shelf_cover_blocking(bob(), circle, owner, upper);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target,
              "/v1/circles/" + circle + "/covers/" + owner + "/" + upper);

    const nlohmann::json borrowed = value_of(borrow_book_blocking(bob(), circle, owner, "u-dune"));
    EXPECT_EQ(borrowed["state"], "lent");
    const std::string loan = borrowed["loan"];
    // Once the book is lent, a second request is refused even from Bob, who has it, while its
    // owner gets a text of her own.
    EXPECT_EQ(error_of(borrow_book_blocking(bob(), circle, owner, "u-dune")),
              "Someone else has this book now.");
    EXPECT_EQ(error_of(borrow_book_blocking(ada(), circle, owner, "u-dune")),
              "You have this book already.");
    EXPECT_EQ(value_of(circle_shelf_blocking(bob(), circle))["books"][0]["state"], "yours");

    // The place goes in as parsed JSON and must come back from the server with the same chapter,
    // offset 3 and progress 0.5.
    auto place = read_json(R"({"chapter":"ch1.xhtml","offset":3,"progress":0.5})");
    ASSERT_TRUE(place);
    EXPECT_EQ(error_of(save_loan_place_blocking(bob(), loan, *place)), "(answered null)");
    const nlohmann::json bobs = value_of(loans_blocking(bob()));
    ASSERT_EQ(bobs["borrowed"].size(), 1u);
    EXPECT_EQ(bobs["borrowed"][0]["place"],
              nlohmann::json::parse(R"({"chapter":"ch1.xhtml","offset":3,"progress":0.5})"));
    EXPECT_EQ(value_of(loans_blocking(ada()))["lent"][0]["borrower"]["email"], "bob@example.org");

    // Ending a loan works once; the second try finds nothing to end.
    EXPECT_EQ(error_of(end_loan_blocking(bob(), loan)), "(answered null)");
    EXPECT_EQ(error_of(end_loan_blocking(bob(), loan)), "That loan has ended.");
    // The loan is over by now, so the empty shelf and the refusal that follow come from the
    // unsharing alone.
    EXPECT_EQ(error_of(share_books_blocking(ada(), circle, {"u-dune"}, false)), "(answered null)");
    EXPECT_EQ(value_of(circle_shelf_blocking(bob(), circle))["books"], nlohmann::json::array());
    EXPECT_EQ(error_of(borrow_book_blocking(bob(), circle, owner, "u-dune")),
              "That book is no longer on the shelf.");
}

TEST_F(ShelfRelays, FriendsAskAndTheOwnerLends) {
    const std::string circle = circle_of_ada_and_bob("friends");
    ada_has_book("u-dune", epub, cover);
    ASSERT_EQ(error_of(share_books_blocking(ada(), circle, {"u-dune"}, true)), "(answered null)");
    const std::string owner = value_of(circle_shelf_blocking(bob(), circle))["books"][0]["owner"];
    const nlohmann::json asked = value_of(borrow_book_blocking(bob(), circle, owner, "u-dune"));
    EXPECT_EQ(asked["state"], "asked");
    const nlohmann::json requests = value_of(loans_blocking(ada()))["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["borrower"]["email"], "bob@example.org");
    // The id of a request is also the loan id that lend_book takes.
    EXPECT_EQ(error_of(lend_book_blocking(ada(), requests[0]["id"])), "(answered null)");
    EXPECT_EQ(value_of(circle_shelf_blocking(bob(), circle))["books"][0]["state"], "yours");
    EXPECT_EQ(error_of(lend_book_blocking(bob(), requests[0]["id"])), "That loan has ended.");
}

TEST_F(ShelfRelays, CoverNamesAreSixtyFourHexDigits) {
    const std::string good(64, 'a');
    // Each name breaks one rule: one digit short, one too long, a letter past f, an "é" whose two
    // UTF-8 bytes bring the length to 64 all the same, a slash that would split the path, and
    // nothing at all.
    for (const std::string& sha :
         {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g",
          std::string(62, 'a') + "é", std::string(63, 'a') + "/", std::string()}) {
        EXPECT_EQ(error_of(shelf_cover_blocking(ada(), "c1", "m1", sha)), "invalid id") << sha;
        // The name is checked before the ids, with the same refusal.
        EXPECT_EQ(error_of(shelf_cover_blocking(ada(), "c 1", "m/1", sha)), "invalid id") << sha;
    }
    // Six names with two calls each, and not one of the twelve reached the server.
    EXPECT_TRUE(server.requests().empty());
    // The name that passes has 22 digits of both cases and 42 zeros, 64 in all. The request does
    // go out, and the server's "book" error is turned into a sentence for the reader.
    server.override_next(answering(scripted(404, R"({"error":"book"})")));
    EXPECT_EQ(error_of(shelf_cover_blocking(ada(), "c1", "m1",
                                            "0123456789abcdefABCDEF" + std::string(42, '0'))),
              "That book is no longer on the shelf.");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ShelfRelays, CoversUpToTwentyMebibytes) {
    // A body of exactly the limit is accepted whole; one byte more, further down, is refused.
    server.override_next(answering(test_server::ScriptedAnswer::filler(200, kCoverByteLimit, 'c')));
    const auto whole = shelf_cover_blocking(ada(), "c1", "m1", std::string(64, 'a'));
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->size(), kCoverByteLimit);
    // npos means no byte differs from the filler, which checks the content without building a
    // second string of that size.
    EXPECT_EQ(whole->find_first_not_of('c'), std::string::npos);
    server.override_next(
        answering(test_server::ScriptedAnswer::filler(200, kCoverByteLimit + 1, 'c')));
    EXPECT_FALSE(shelf_cover_blocking(ada(), "c1", "m1", std::string(64, 'a')));
    // An empty body is an empty cover, handed on as it is.
    server.override_next(answering(scripted(200, "", "image/jpeg")));
    EXPECT_EQ(shelf_cover_blocking(ada(), "c1", "m1", std::string(64, 'a')), "");
}

}  // namespace
}  // namespace lekta::app
