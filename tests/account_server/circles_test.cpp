// Circles, shared shelves and loans between two accounts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "account_server_fixture.hpp"
#include "curl_request.hpp"
#include "random_ids.hpp"

namespace lekta::test_server {
namespace {

// One answer seen two ways: body is the parsed JSON, or null for other content, and bytes is what
// came over the wire.
struct Reply {
    long status;
    nlohmann::json body;
    std::string bytes;
};

class Circles : public AccountServerTest {
protected:
    // The clock stands still at 1700000000 and loans last 3600 seconds, so a loan made in a test
    // ends at exactly 1700003600.
    void SetUp() override {
        server.change_settings([](Settings& settings) {
            settings.clock = 1700000000;
            settings.loan_seconds = 3600;
        });
        for (const char* email : {"ada@example.org", "bob@example.org", "cy@example.org"})
            server.create_account({email, std::nullopt});
        // value() throws when there is no session, which fails the test here and not later with an
        // empty token.
        ada = server.sign_in("ada@example.org", "A").value();
        bob = server.sign_in("bob@example.org", "B").value();
        cy = server.sign_in("cy@example.org", "C").value();
    }

    Reply call(const std::string& method, const std::string& path, const std::string& session,
               const std::optional<nlohmann::json>& body = std::nullopt) {
        // No body and an empty JSON object are different requests; routes that take a body without
        // fields are called with an explicit empty object.
        const CurlAnswer answer = curl_json(method, base_url() + path,
                                            body ? std::optional(body->dump()) : std::nullopt, session);
        // Covers and book files aren't JSON, and parsing them would throw, so only answers
        // labelled as JSON are parsed.
        const bool json = answer.has_header_line("Content-Type: application/json");
        return {answer.status, json ? nlohmann::json::parse(answer.body) : nlohmann::json(), answer.body};
    }
    // Gives "(none)" for a JSON object without an error. A null body would make value() throw, so
    // this suits only routes that answer with JSON.
    std::string code(const Reply& reply) { return reply.body.value("error", "(none)"); }

    // A circle of the kind that ada starts and bob joins; gives its id.
    std::string circle_of_two(const std::string& kind) {
        // If the circle is refused there is no id, and converting the missing value to a string
        // throws, which stops the test at once.
        const std::string id = call("POST", "/v1/circles", ada, nlohmann::json{{"kind", kind}, {"name", "Ours"}}).body["id"];
        EXPECT_EQ(call("POST", "/v1/circles/" + id + "/invites", ada,
                       nlohmann::json{{"email", "bob@example.org"}, {"language", "en"}})
                      .body,
                  nlohmann::json({{"mailed", true}}));
        // The invite's answer says only that it was mailed, so the id to accept comes from bob's
        // own list. Bob must have no other open invitation when this helper is called.
        const nlohmann::json invitations = call("GET", "/v1/circles", bob).body["invitations"];
        EXPECT_EQ(invitations.size(), 1u);
        EXPECT_EQ(invitations[0]["from"], "ada@example.org");
        // Only ada counts so far; the open invite is not a member.
        EXPECT_EQ(invitations[0]["members"], 1);
        EXPECT_EQ(call("POST", "/v1/invitations/" + invitations[0]["id"].get<std::string>() + "/accept", bob,
                       nlohmann::json::object())
                      .status,
                  200);
        return id;
    }

    // Ada's synced book with an EPUB file and a cover held by her account.
    void ada_has_book(const std::string& uuid, const std::string& status = "none") {
        // The bytes are uploaded first under their SHA-256, and the item below refers to them by
        // the same hashes.
        put_file(ada, epub);
        put_file(ada, cover);
        // The item lists a PDF as well as the EPUB, but the PDF's bytes are never uploaded here. A
        // loan's file can therefore only be served from the EPUB.
        server.put_sync_item("ada@example.org", "book", uuid,
                             {{"title", {"Dune", 1}},
                              {"authors", {nlohmann::json::array({"Frank Herbert"}), 1}},
                              {"series", {nlohmann::json::array({"Dune", 1}), 1}},
                              {"status", {status, 1}},
                              {"cover", {{{"ext", "jpg"}, {"sha", sha256_hex(cover)}}, 1}},
                              {"f:" + sha256_hex("a pdf"), {{{"ext", "pdf"}, {"format", "pdf"}, {"protection", "none"}, {"size", 5}}, 1}},
                              {"f:" + sha256_hex(epub), {{{"ext", "epub"}, {"format", "epub"}, {"protection", "none"}, {"size", 9}}, 1}}});
    }
    void put_file(const std::string& session, const std::string& bytes) {
        // The answer isn't checked; a failed upload would show up later as a cover or file that
        // doesn't match.
        curl_request("PUT", base_url() + "/v1/files/" + sha256_hex(bytes), {"X-Lekta-Session: " + session}, bytes);
    }

    // Neither needs to be a valid book or image, because the tests only compare bytes and hashes.
    const std::string epub = "PK epub bytes", cover = "JFIF cover";
    std::string ada, bob, cy;
};

// Follows one book through a family circle: shared, seen on the shelf, borrowed without asking,
// read with a saved place, and given back.
TEST_F(Circles, AFamilySharesLendsAndGetsBooksBack) {
    const std::string circle = circle_of_two("family");
    const nlohmann::json listed = call("GET", "/v1/circles", ada).body["circles"][0];
    // The family limit in the server's settings, not the two members present.
    EXPECT_EQ(listed["size"], 6);
    EXPECT_EQ(listed["owner"], true);
    // Stops the test when the count is wrong, since the lines below index into the list. The
    // starter is expected first and the one who joined second.
    ASSERT_EQ(listed["members"].size(), 2u);
    EXPECT_EQ(listed["members"][0]["you"], true);
    EXPECT_EQ(listed["members"][0]["owner"], true);
    EXPECT_EQ(listed["members"][1]["email"], "bob@example.org");
    EXPECT_EQ(listed["members"][1]["owner"], false);

    ada_has_book("u-synced");
    // Sharing accepts a uuid the server has no item for. It shows up in the owner's "mine" list
    // but not among the books others see.
    EXPECT_EQ(call("POST", "/v1/circles/" + circle + "/shares", ada,
                   nlohmann::json{{"books", {"u-synced", "u-never-synced"}}, {"share", true}})
                  .status,
              200);
    const nlohmann::json shelf = call("GET", "/v1/circles/" + circle + "/shelf", bob).body;
    // The uuids come back sorted, not in the order they were sent: "u-never-synced" precedes
    // "u-synced".
    EXPECT_EQ(call("GET", "/v1/circles/" + circle + "/shelf", ada).body["mine"],
              nlohmann::json({"u-never-synced", "u-synced"}));
    ASSERT_EQ(shelf["books"].size(), 1u) << "a book that never synced is not on the shelf";
    const nlohmann::json copy = shelf["books"][0];
    // The owner is named by member id, not by account or address; the cover and borrow requests
    // below pass it back.
    const std::string owner = copy["owner"];
    EXPECT_EQ(copy["key"], "u-synced");
    EXPECT_EQ(copy["title"], "Dune");
    EXPECT_EQ(copy["authors"], nlohmann::json({"Frank Herbert"}));
    EXPECT_EQ(copy["series"], nlohmann::json({"Dune", 1}));
    EXPECT_EQ(copy["state"], "free");
    EXPECT_EQ(copy["cover"], nlohmann::json({{"sha", sha256_hex(cover)}}));
    // Bob never uploaded this cover. He reaches it through the circle, by the owner's member id
    // and the hash.
    EXPECT_EQ(call("GET", "/v1/circles/" + circle + "/covers/" + owner + "/" + sha256_hex(cover), bob).bytes, cover);

    const Reply borrowed =
        call("POST", "/v1/circles/" + circle + "/borrow", bob, nlohmann::json{{"book", "u-synced"}, {"owner", owner}});
    // In a family the loan starts at once, with no step for the owner.
    EXPECT_EQ(borrowed.body["state"], "lent");
    const nlohmann::json yours = call("GET", "/v1/circles/" + circle + "/shelf", bob).body["books"][0];
    EXPECT_EQ(yours["state"], "yours");
    // 1700000000 + 3600, the fixed clock plus the length of a loan.
    EXPECT_EQ(yours["until"], 1700003600);
    const std::string loan = yours["loan"];

    const nlohmann::json bobs_loans = call("GET", "/v1/loans", bob).body;
    ASSERT_EQ(bobs_loans["borrowed"].size(), 1u);
    EXPECT_EQ(bobs_loans["borrowed"][0]["id"], loan);
    // Stays null until the borrower saves a place; the saved object then comes back unchanged.
    EXPECT_EQ(bobs_loans["borrowed"][0]["place"], nullptr);
    const nlohmann::json adas_loans = call("GET", "/v1/loans", ada).body;
    ASSERT_EQ(adas_loans["lent"].size(), 1u);
    EXPECT_EQ(adas_loans["lent"][0]["borrower"]["email"], "bob@example.org");
    EXPECT_EQ(adas_loans["lent"][0]["title"], "Dune");
    EXPECT_EQ(adas_loans["lent"][0]["until"], 1700003600);

    const nlohmann::json place = {{"chapter", 3}, {"offset", 10}, {"progress", 0.25}};
    EXPECT_EQ(call("POST", "/v1/loans/" + loan + "/place", bob, nlohmann::json{{"place", place}}).status, 200);
    EXPECT_EQ(call("GET", "/v1/loans", bob).body["borrowed"][0]["place"], place);
    const Reply file = call("GET", "/v1/loans/" + loan + "/file", bob);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.bytes, epub) << "the owner's stored EPUB, byte for byte";

    // The borrower ends the loan. The copy is free again and the same loan id no longer opens the
    // file.
    EXPECT_EQ(call("DELETE", "/v1/loans/" + loan, bob).status, 200);
    EXPECT_EQ(call("GET", "/v1/circles/" + circle + "/shelf", bob).body["books"][0]["state"], "free");
    EXPECT_EQ(code(call("GET", "/v1/loans/" + loan + "/file", bob)), "loan");
}

// The same borrowing among friends takes two steps: bob's request waits until ada lends, and only
// then can he fetch the file.
TEST_F(Circles, AmongFriendsABorrowIsAskedUntilTheOwnerLends) {
    const std::string circle = circle_of_two("friends");
    ada_has_book("u1");
    call("POST", "/v1/circles/" + circle + "/shares", ada, nlohmann::json{{"books", {"u1"}}, {"share", true}});
    const std::string owner = call("GET", "/v1/circles/" + circle + "/shelf", bob).body["books"][0]["owner"];
    const Reply asked =
        call("POST", "/v1/circles/" + circle + "/borrow", bob, nlohmann::json{{"book", "u1"}, {"owner", owner}});
    EXPECT_EQ(asked.body["state"], "asked");
    const nlohmann::json copy = call("GET", "/v1/circles/" + circle + "/shelf", bob).body["books"][0];
    EXPECT_EQ(copy["state"], "asked");
    const nlohmann::json requests = call("GET", "/v1/loans", ada).body["requests"];
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["borrower"]["email"], "bob@example.org");
    // Borrower and owner see the request under one id, and it remains the loan's id after lending,
    // so the calls below reuse it.
    EXPECT_EQ(requests[0]["id"], copy["loan"]);
    // Asking gives no access to the file yet.
    EXPECT_EQ(code(call("GET", "/v1/loans/" + copy["loan"].get<std::string>() + "/file", bob)), "loan");

    // Bob is a party to this request, yet is answered as if it didn't exist.
    EXPECT_EQ(code(call("POST", "/v1/loans/" + copy["loan"].get<std::string>() + "/lend", bob, nlohmann::json::object())),
              "loan")
        << "only the owner lends";
    EXPECT_EQ(call("POST", "/v1/loans/" + copy["loan"].get<std::string>() + "/lend", ada, nlohmann::json::object()).status,
              200);
    EXPECT_EQ(call("GET", "/v1/circles/" + circle + "/shelf", bob).body["books"][0]["state"], "yours");
    EXPECT_EQ(call("GET", "/v1/loans/" + copy["loan"].get<std::string>() + "/file", bob).bytes, epub);

    // The loan runs out by the server clock.
    server.change_settings([](Settings& settings) { settings.clock = 1700003600; });
    // The clock now equals the loan's end, 1700003600, and the loan is already over in that
    // second.
    EXPECT_EQ(call("GET", "/v1/circles/" + circle + "/shelf", bob).body["books"][0]["state"], "free");
}

// Builds one state in which many requests must fail, then runs them from a table of expected
// statuses and error codes.
TEST_F(Circles, RefusalsFromTheState) {
    const std::string family = circle_of_two("family");
    const nlohmann::json adas = call("GET", "/v1/circles", ada).body["circles"][0];
    const std::string ada_member = adas["members"][0]["id"], bob_member = adas["members"][1]["id"];
    // One book is marked as being read and the other is free, so that borrowing them fails for
    // different reasons.
    ada_has_book("u-reading", "reading");
    ada_has_book("u-free");
    call("POST", "/v1/circles/" + family + "/shares", ada, nlohmann::json{{"books", {"u-reading", "u-free"}}, {"share", true}});
    // Bob takes the free book here, so that a later row finds it already lent.
    call("POST", "/v1/circles/" + family + "/borrow", bob, nlohmann::json{{"book", "u-free"}, {"owner", ada_member}});
    // Ada and bob now fill the family, so inviting cy is refused as full. Inviting bob again still
    // gives "self", because members are compared before places are counted.
    server.change_settings([](Settings& settings) { settings.description.family_size = 2; });

    // The rows share one state and are all refusals, so none prepares anything for the next. The
    // long name has 61 characters, one over the limit.
    const struct {
        std::string name, method, path, session;
        std::optional<nlohmann::json> body;
        long status;
        std::string code;
    } cases[] = {
        {"not a member", "GET", "/v1/circles/" + family + "/shelf", cy, std::nullopt, 404, "circle"},
        {"unknown circle", "DELETE", "/v1/circles/nope", ada, std::nullopt, 404, "circle"},
        {"empty name", "POST", "/v1/circles", cy, nlohmann::json{{"kind", "friends"}, {"name", ""}}, 400, "name"},
        {"long name", "POST", "/v1/circles/" + family, ada, nlohmann::json{{"name", std::string(61, 'n')}}, 400, "name"},
        {"second family", "POST", "/v1/circles", bob, nlohmann::json{{"kind", "family"}, {"name", "Two"}}, 409,
         "in_a_family"},
        {"rename by a member", "POST", "/v1/circles/" + family, bob, nlohmann::json{{"name", "Mine"}}, 403, "not_owner"},
        {"invite by a member", "POST", "/v1/circles/" + family + "/invites", bob,
         nlohmann::json{{"email", "cy@example.org"}, {"language", "en"}}, 403, "not_owner"},
        {"invite a member", "POST", "/v1/circles/" + family + "/invites", ada,
         nlohmann::json{{"email", "bob@example.org"}, {"language", "en"}}, 409, "self"},
        {"full", "POST", "/v1/circles/" + family + "/invites", ada,
         nlohmann::json{{"email", "cy@example.org"}, {"language", "en"}}, 409, "circle_full"},
        {"unknown member", "DELETE", "/v1/circles/" + family + "/members/nope", ada, std::nullopt, 404, "member"},
        {"the starter leaves", "DELETE", "/v1/circles/" + family + "/members/" + ada_member, ada, std::nullopt, 409,
         "owner"},
        {"a member removes another", "DELETE", "/v1/circles/" + family + "/members/" + ada_member, bob, std::nullopt, 403,
         "not_owner"},
        {"unknown invitation", "POST", "/v1/invitations/nope/accept", cy, nlohmann::json::object(), 404, "invitation"},
        {"borrow an unshared book", "POST", "/v1/circles/" + family + "/borrow", bob,
         nlohmann::json{{"book", "u-other"}, {"owner", ada_member}}, 404, "book"},
        {"borrow your own", "POST", "/v1/circles/" + family + "/borrow", bob,
         nlohmann::json{{"book", "u-free"}, {"owner", bob_member}}, 409, "yours"},
        {"borrow a lent copy", "POST", "/v1/circles/" + family + "/borrow", bob,
         nlohmann::json{{"book", "u-free"}, {"owner", ada_member}}, 409, "lent"},
        {"borrow a book being read", "POST", "/v1/circles/" + family + "/borrow", bob,
         nlohmann::json{{"book", "u-reading"}, {"owner", ada_member}}, 409, "being_read"},
        {"end an unknown loan", "DELETE", "/v1/loans/nope", bob, std::nullopt, 404, "loan"},
    };
    // Each check prints the row's name, and a failed row doesn't keep the rest from running.
    for (const auto& test : cases) {
        const Reply reply = call(test.method, test.path, test.session, test.body);
        EXPECT_EQ(reply.status, test.status) << test.name;
        EXPECT_EQ(code(reply), test.code) << test.name;
    }

    // Ada is already in one circle, so a limit of 1 refuses the next. It has the kind "friends"
    // because a second family would be refused with "in_a_family" first.
    server.change_settings([](Settings& settings) { settings.max_circles = 1; });
    EXPECT_EQ(code(call("POST", "/v1/circles", ada, nlohmann::json{{"kind", "friends"}, {"name", "More"}})),
              "too_many_circles");
}

// Goes through the ways a membership or invite ends, checking the lists of the people concerned
// after each.
TEST_F(Circles, LeavingDecliningAndEnding) {
    const std::string circle = circle_of_two("friends");
    // Bob joined second, so his member id is at index 1, in his own view as in ada's.
    const std::string bob_member = call("GET", "/v1/circles", bob).body["circles"][0]["members"][1]["id"];
    EXPECT_EQ(call("DELETE", "/v1/circles/" + circle + "/members/" + bob_member, bob).status, 200) << "bob leaves";
    EXPECT_EQ(call("GET", "/v1/circles", bob).body["circles"], nlohmann::json::array());

    call("POST", "/v1/circles/" + circle + "/invites", ada, nlohmann::json{{"email", "cy@example.org"}, {"language", "en"}});
    // Cy finds the invitation by her address alone, without belonging to the circle.
    const std::string invitation = call("GET", "/v1/circles", cy).body["invitations"][0]["id"];
    EXPECT_EQ(call("DELETE", "/v1/invitations/" + invitation, cy).status, 200);
    // Declining also clears the invite from the owner's list.
    EXPECT_EQ(call("GET", "/v1/circles", ada).body["circles"][0]["invites"], nlohmann::json::array());

    // The same address can be invited anew because declining removed the earlier invite; a still
    // open one would not have been added twice.
    call("POST", "/v1/circles/" + circle + "/invites", ada, nlohmann::json{{"email", "cy@example.org"}, {"language", "en"}});
    // This time the owner takes the invite back, using the id from her own list, and it disappears
    // from cy's invitations.
    const std::string invite = call("GET", "/v1/circles", ada).body["circles"][0]["invites"][0]["id"];
    EXPECT_EQ(call("DELETE", "/v1/circles/" + circle + "/invites/" + invite, ada).status, 200);
    EXPECT_EQ(call("GET", "/v1/circles", cy).body["invitations"], nlohmann::json::array());

    // Ending is open to ada as the starter, who could not have left the circle as bob did.
    EXPECT_EQ(call("DELETE", "/v1/circles/" + circle, ada).status, 200);
    EXPECT_EQ(call("GET", "/v1/circles", ada).body["circles"], nlohmann::json::array());
}

}  // namespace
}  // namespace lekta::test_server
