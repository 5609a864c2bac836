// The circle, shelf and loan relays against the test account server on 127.0.0.1, each person
// with an account access of their own.
#include "app/circles/circle_steps.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "account_client_fixture.hpp"
#include "app/account/server_messages.hpp"
#include "app/circles/shelf_steps.hpp"
#include "circle_accounts.hpp"
#include "core/base/json_reader.hpp"

namespace lekta::app {
namespace {

using testing::answering;
using testing::scripted;

// Calls the circle, shelf and loan steps directly and checks their results as text. error_of turns
// a success into "(answered ...)" and leaves an error as it is, so one comparison covers both
// outcomes, while value_of parses the JSON for a closer look. Two tests let the server act on real
// circles of ada and bob; others script the next answer and check the request sent or the wording
// that comes back. Tables of lambdas run many steps through one loop. Each access has its own
// HeldSession, whose read count and content show how a step treated the session.
class CircleRelays : public testing::CircleAccounts {};

// The steps build on one another: the new name is looked up later, bob must still be a member when
// he leaves, and the circle is ended last because nothing can be done with it afterwards.
TEST_F(CircleRelays, ACircleFromStartToEnd) {
    const std::string circle = circle_of_ada_and_bob("family");
    nlohmann::json listed = value_of(circles_blocking(bob()))["circles"][0];
    EXPECT_EQ(listed["kind"], "family");
    EXPECT_EQ(listed["owner"], false);
    // The ids below are taken by position, ada first and bob second, so a shorter list must stop
    // the test here.
    ASSERT_EQ(listed["members"].size(), 2u);
    const std::string adas_member = listed["members"][0]["id"],
                      bobs_member = listed["members"][1]["id"];
    EXPECT_EQ(listed["members"][1]["you"], true);

    EXPECT_EQ(error_of(rename_circle_blocking(bob(), circle, "Mine")),
              "Only whoever started the circle can do that.");
    // The step does not check the name itself. An empty one is sent, as
    // RequestsCarryExactlyTheirMembers shows, and this text words the server's refusal.
    EXPECT_EQ(error_of(rename_circle_blocking(ada(), circle, "")),
              "Give it a name, up to 60 characters.");
    EXPECT_EQ(error_of(rename_circle_blocking(ada(), circle, "Home")), "(answered null)");
    EXPECT_EQ(error_of(invite_to_circle_blocking(ada(), circle, "ada@example.org", "pl")),
              "That is your own address.");
    // Removing your own member id means leaving. That is open to bob, further down, but not to
    // ada, who started the circle.
    EXPECT_EQ(error_of(remove_from_circle_blocking(ada(), circle, adas_member)),
              "You started this circle, so you cannot leave it. End it instead.");

    // The third person never accepts, so the invitation stays pending and can be found among the
    // circle's invites.
    sign_up("cy@example.org");
    EXPECT_EQ(error_of(invite_to_circle_blocking(ada(), circle, "cy@example.org", "de")),
              "(answered true)");
    listed = value_of(circles_blocking(ada()))["circles"][0];
    EXPECT_EQ(listed["name"], "Home");
    ASSERT_EQ(listed["invites"].size(), 1u);
    const std::string invite = listed["invites"][0]["id"];
    EXPECT_EQ(error_of(take_back_invite_blocking(ada(), circle, invite)), "(answered null)");
    // The first call used the invitation up, so the same id now gets the text for an invitation
    // that is gone, not a silent success.
    EXPECT_EQ(error_of(take_back_invite_blocking(ada(), circle, invite)),
              "That invitation no longer works.");

    // Bob leaves with his own member id; a second leave finds no member.
    EXPECT_EQ(error_of(remove_from_circle_blocking(bob(), circle, bobs_member)), "(answered null)");
    // Someone in no circle gets an empty array, not null or a missing member.
    EXPECT_EQ(value_of(circles_blocking(bob()))["circles"], nlohmann::json::array());
    EXPECT_EQ(error_of(end_circle_blocking(ada(), circle)), "(answered null)");
    EXPECT_EQ(error_of(end_circle_blocking(ada(), circle)), "That circle no longer exists.");
}

TEST_F(CircleRelays, InvitationsAreAcceptedOrDeclined) {
    ASSERT_EQ(error_of(create_circle_blocking(ada(), "friends", "Readers")), "(answered null)");
    const std::string circle = value_of(circles_blocking(ada()))["circles"][0]["id"];
    ASSERT_EQ(error_of(invite_to_circle_blocking(ada(), circle, "bob@example.org", "en")),
              "(answered true)");
    const nlohmann::json invitation = value_of(circles_blocking(bob()))["invitations"][0];
    EXPECT_EQ(invitation["from"], "ada@example.org");
    EXPECT_EQ(invitation["name"], "Readers");
    EXPECT_EQ(error_of(decline_invitation_blocking(bob(), invitation["id"])), "(answered null)");
    // Declining is final: the same id cannot be accepted afterwards, and the invitation is also
    // gone from bob's list.
    EXPECT_EQ(error_of(accept_invitation_blocking(bob(), invitation["id"])),
              "That invitation no longer works.");
    EXPECT_EQ(value_of(circles_blocking(bob()))["invitations"], nlohmann::json::array());
}

// Every step with a path id, given one bad id (the others good).
struct IdStep {
    const char* what;
    // Takes the access and the id under test; the step's other arguments are fixed inside the
    // lambda.
    std::function<RelayResult(const AccountAccess&, const std::string&)> run;
};

// Steps with two ids in their path are listed once for each position, so a step that checked just
// its first id would be caught. The list also serves the test of the longest good id, where the
// same position gets an id that must be accepted.
std::vector<IdStep> steps_with_a_bad_id() {
    // Both are well formed, a short id and 64 hexadecimal digits, so a refusal can come from
    // nothing but the id under test.
    const std::string good = "c1", sha(64, 'a');
    const JsonValue place;
    // The lambdas capture by value because they outlive this function, and references to good, sha
    // and place would dangle.
    return {
        {"rename_circle", [=](auto& a, auto& bad) { return rename_circle_blocking(a, bad, "N"); }},
        {"end_circle", [=](auto& a, auto& bad) { return end_circle_blocking(a, bad); }},
        {"invite_to_circle",
         [=](auto& a, auto& bad) { return invite_to_circle_blocking(a, bad, "e@x", "en"); }},
        {"take_back_invite circle",
         [=](auto& a, auto& bad) { return take_back_invite_blocking(a, bad, good); }},
        {"take_back_invite invite",
         [=](auto& a, auto& bad) { return take_back_invite_blocking(a, good, bad); }},
        {"remove_from_circle circle",
         [=](auto& a, auto& bad) { return remove_from_circle_blocking(a, bad, good); }},
        {"remove_from_circle member",
         [=](auto& a, auto& bad) { return remove_from_circle_blocking(a, good, bad); }},
        {"remove_from_circle both",
         [=](auto& a, auto& bad) { return remove_from_circle_blocking(a, bad, bad); }},
        {"accept_invitation",
         [=](auto& a, auto& bad) { return accept_invitation_blocking(a, bad); }},
        {"decline_invitation",
         [=](auto& a, auto& bad) { return decline_invitation_blocking(a, bad); }},
        {"circle_shelf", [=](auto& a, auto& bad) { return circle_shelf_blocking(a, bad); }},
        {"shelf_cover circle",
         [=](auto& a, auto& bad) { return shelf_cover_blocking(a, bad, good, sha); }},
        {"shelf_cover owner",
         [=](auto& a, auto& bad) { return shelf_cover_blocking(a, good, bad, sha); }},
        {"share_books",
         [=](auto& a, auto& bad) { return share_books_blocking(a, bad, {"u1"}, true); }},
        {"borrow_book",
         [=](auto& a, auto& bad) { return borrow_book_blocking(a, bad, good, good); }},
        {"lend_book", [=](auto& a, auto& bad) { return lend_book_blocking(a, bad); }},
        {"end_loan", [=](auto& a, auto& bad) { return end_loan_blocking(a, bad); }},
        {"save_loan_place",
         [=](auto& a, auto& bad) { return save_loan_place_blocking(a, bad, place); }},
    };
}

// The id check has to come before the session is loaded and before a request is built, because the
// id becomes part of the URL path. A slash or two dots in it would otherwise change which resource
// is addressed.
TEST_F(CircleRelays, BadIdsAreRefusedBeforeTheSessionIsRead) {
    // One id for each way to be wrong: empty, one character over the limit of 40, and a space,
    // dot, slash, non-ASCII letter, double dot or percent sign. The escaped slash is refused for
    // its percent sign, not decoded.
    const std::vector<std::string> bad_ids = {
        "", std::string(41, 'a'), "a b", "a.b", "a/b", "zó", "..", "a%2F"};
    // Signed out, the answer must still be about the id and not about logging in, which shows
    // which check comes first.
    for (const bool signed_in : {true, false}) {
        for (const auto& step : steps_with_a_bad_id()) {
            for (const std::string& bad : bad_ids) {
                const AccountAccess someone = signed_in ? ada() : access(std::nullopt);
                EXPECT_EQ(error_of(step.run(someone, bad)), "invalid id")
                    << step.what << " [" << bad << "]";
                // access() appends its HeldSession to sessions, so the last entry belongs to the
                // access just used. A new one is made for each call, and its count starts at 0.
                EXPECT_EQ(sessions.back()->reads, 0) << step.what;
            }
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CircleRelays, IdsOfFortyIdCharactersAreSent) {
    // The first six characters cover both letter cases, digits, hyphen and underscore; with 34
    // more the id has exactly 40, the longest that is accepted.
    const std::string longest = "aZ09-_" + std::string(34, 'x');
    for (const auto& step : steps_with_a_bad_id()) {
        server.clear_requests();
        // No circle or loan has this id, so the answer is scripted. The step's result is dropped,
        // as just the request matters here.
        server.override_next(answering(scripted(200, "{}")));
        (void)step.run(ada(), longest);
        ASSERT_EQ(server.requests().size(), 1u) << step.what;
        // The id must follow a slash unchanged, without percent-encoding.
        EXPECT_NE(server.requests()[0].target.find("/" + longest), std::string::npos) << step.what;
    }
}

// The request each step makes: method, target and body (none for GET and DELETE).
TEST_F(CircleRelays, RequestsCarryExactlyTheirMembers) {
    JsonValue place;
    // A null place must still be sent as a member, {"place":null}, and not be left out of the
    // body.
    place.type = JsonValue::Type::Null;
    auto reading_place = read_json(R"({"chapter":"c2.xhtml","offset":120,"progress":0.25})");
    ASSERT_TRUE(reading_place);
    // Some values break the server's rules: a name of 61 characters, an empty name, an address
    // without an at sign. They must arrive unchanged, because the steps leave judging them to the
    // server. The quotes in the address also test the JSON escaping.
    const struct {
        const char* what;
        std::function<RelayResult(const AccountAccess&)> run;
        const char* method;
        const char* target;
        // An ordered_json compares its members in order, so a body with the right members in
        // another order fails. A POST with nothing to say still expects an empty object; no value
        // means that the body must be empty.
        std::optional<nlohmann::ordered_json> body;
    } cases[] = {
        {"circles", [](auto& a) { return circles_blocking(a); }, "GET", "/v1/circles", {}},
        {"create_circle",
         [](auto& a) { return create_circle_blocking(a, "friends", std::string(61, 'n')); }, "POST",
         "/v1/circles",
         nlohmann::ordered_json{{"kind", "friends"}, {"name", std::string(61, 'n')}}},
        {"rename_circle", [](auto& a) { return rename_circle_blocking(a, "c1", ""); }, "POST",
         "/v1/circles/c1", nlohmann::ordered_json{{"name", ""}}},
        {"end_circle",
         [](auto& a) { return end_circle_blocking(a, "c1"); },
         "DELETE",
         "/v1/circles/c1",
         {}},
        {"invite_to_circle",
         [](auto& a) { return invite_to_circle_blocking(a, "c1", "no at sign \"x\"", "pt"); },
         "POST", "/v1/circles/c1/invites",
         nlohmann::ordered_json{{"email", "no at sign \"x\""}, {"language", "pt"}}},
        {"take_back_invite",
         [](auto& a) { return take_back_invite_blocking(a, "c1", "i-2"); },
         "DELETE",
         "/v1/circles/c1/invites/i-2",
         {}},
        {"remove_from_circle",
         [](auto& a) { return remove_from_circle_blocking(a, "c1", "m_3"); },
         "DELETE",
         "/v1/circles/c1/members/m_3",
         {}},
        {"accept_invitation", [](auto& a) { return accept_invitation_blocking(a, "i9"); }, "POST",
         "/v1/invitations/i9/accept", nlohmann::ordered_json::object()},
        {"decline_invitation",
         [](auto& a) { return decline_invitation_blocking(a, "i9"); },
         "DELETE",
         "/v1/invitations/i9",
         {}},
        {"circle_shelf",
         [](auto& a) { return circle_shelf_blocking(a, "c1"); },
         "GET",
         "/v1/circles/c1/shelf",
         {}},
        {"share_books",
         [](auto& a) {
             // Book ids travel in the body and not in the path, so the space in the second one is
             // allowed.
             return share_books_blocking(a, "c1", {"u1", "u 2"}, true);
         },
         "POST", "/v1/circles/c1/shares",
         nlohmann::ordered_json{{"books", {"u1", "u 2"}}, {"share", true}}},
        {"share_books none", [](auto& a) { return share_books_blocking(a, "c1", {}, false); },
         "POST", "/v1/circles/c1/shares",
         nlohmann::ordered_json{{"books", nlohmann::ordered_json::array()}, {"share", false}}},
        // Only the circle goes into the path; owner and book are sent as they are.
        {"borrow_book", [](auto& a) { return borrow_book_blocking(a, "c1", "../m", "u/1 é"); },
         "POST", "/v1/circles/c1/borrow",
         nlohmann::ordered_json{{"owner", "../m"}, {"book", "u/1 é"}}},
        {"lend_book", [](auto& a) { return lend_book_blocking(a, "l1"); }, "POST",
         "/v1/loans/l1/lend", nlohmann::ordered_json::object()},
        {"end_loan",
         [](auto& a) { return end_loan_blocking(a, "l1"); },
         "DELETE",
         "/v1/loans/l1",
         {}},
        {"loans", [](auto& a) { return loans_blocking(a); }, "GET", "/v1/loans", {}},
        {"save_loan_place null",
         [place](auto& a) { return save_loan_place_blocking(a, "l1", place); }, "POST",
         "/v1/loans/l1/place", nlohmann::ordered_json{{"place", nullptr}}},
        {"save_loan_place",
         [&](auto& a) { return save_loan_place_blocking(a, "l1", *reading_place); }, "POST",
         "/v1/loans/l1/place",
         nlohmann::ordered_json{
             {"place", {{"chapter", "c2.xhtml"}, {"offset", 120}, {"progress", 0.25}}}}},
    };
    for (const auto& c : cases) {
        server.clear_requests();
        // The ids in the table do not exist on the server. A scripted 200 gives every row the same
        // plain answer, so that the rows differ in their requests alone.
        server.override_next(answering(scripted(200, "{}")));
        (void)c.run(ada());
        const auto logged = server.requests();
        // Exactly one request is required, which also makes reading the first entry below valid.
        ASSERT_EQ(logged.size(), 1u) << c.what;
        const auto& request = logged[0];
        EXPECT_EQ(request.method, c.method) << c.what;
        EXPECT_EQ(request.target, c.target) << c.what;
        EXPECT_EQ(request.header("X-Lekta-Session"), ada_session) << c.what;
        if (c.body) {
            EXPECT_EQ(request.header("Content-Type"), "application/json") << c.what;
            // Parsing without exceptions turns a malformed body into a discarded value. That
            // equals no expected body, so the row fails with its name instead of throwing out of
            // the loop.
            const auto sent = nlohmann::ordered_json::parse(request.body, nullptr, false);
            EXPECT_EQ(sent, *c.body) << c.what << ": " << request.body;
            // dump() writes no spaces between members, so comparing it with the raw body catches
            // extra whitespace. It also catches escaped non-ASCII letters, since dump() writes the
            // é of the borrow_book row as UTF-8.
            EXPECT_EQ(request.body, sent.dump()) << c.what << ": not compact";
        } else {
            EXPECT_EQ(request.body, "") << c.what;
        }
    }
}

// The step reduces the server's answer to true or false. The result is true when the answer is an
// object whose mailed member is the boolean true; the string "true", the number 1 and an object
// inside an array all give false. None of these answers counts as an error.
TEST_F(CircleRelays, InvitedIsTrueOnlyForMailedTrue) {
    const struct {
        const char* answer;
        const char* mailed;
    } cases[] = {
        {R"({"mailed":true})", "true"},
        {R"({"x":1,"mailed":true})", "true"},
        {"{}", "false"},
        {R"({"mailed":false})", "false"},
        {R"({"mailed":null})", "false"},
        {R"({"mailed":"true"})", "false"},
        {R"({"mailed":1})", "false"},
        {R"([{"mailed":true}])", "false"},
        {"true", "false"},
    };
    for (const auto& [answer, mailed] : cases) {
        server.override_next(answering(scripted(200, answer)));
        EXPECT_EQ(error_of(invite_to_circle_blocking(ada(), "c1", "bob@example.org", "en")),
                  std::string("(answered ") + mailed + ")")
            << answer;
    }
}

TEST_F(CircleRelays, AnswersThatAreNotJsonOrNot200AreRefusals) {
    // The circles answer is handed on whatever JSON it is.
    for (const char* answer : {R"({"other":[1,2.5]})", "[]", "null"}) {
        server.override_next(answering(scripted(200, answer)));
        // The text comes back character for character, with 2.5 and the unknown member intact, and
        // a bare null is an answer like any other.
        EXPECT_EQ(error_of(circles_blocking(ada())), std::string("(answered ") + answer + ")");
    }
    const std::string nonsense = "The server gave an answer that makes no sense: ";
    // The rows follow the order of decisions. With status 200 the body must be JSON, so an empty
    // one is nonsense. Any other status here is a refusal, even 204. A known error code gets its
    // own sentence, an unknown one such as odd is shown in brackets, and without a code the status
    // number stands there. The default server is named differently in that sentence.
    const struct {
        const char* what;
        std::function<RelayResult()> run;
        test_server::ScriptedAnswer answer;
        // Just the beginning is compared, because the nonsense text goes on after its colon with
        // details that are not fixed here.
        std::string error_prefix;
    } cases[] = {
        {"DELETE 200 empty", [&] { return end_circle_blocking(ada(), "c1"); }, scripted(200, ""),
         nonsense},
        {"POST 200 empty", [&] { return rename_circle_blocking(ada(), "c1", "N"); },
         scripted(200, ""), nonsense},
        {"POST 200 not JSON", [&] { return accept_invitation_blocking(ada(), "i1"); },
         scripted(200, "ok", "text/plain"), nonsense},
        {"end_loan 200 not JSON", [&] { return end_loan_blocking(ada(), "l1"); },
         scripted(200, "{"), nonsense},
        {"204", [&] { return lend_book_blocking(ada(), "l1"); }, scripted(204, ""),
         "The server did not accept this (204)."},
        {"204 default server",
         [&] { return lend_book_blocking(access(ada_session, ServerKind::Default), "l1"); },
         scripted(204, ""), "Lekta's server did not accept this (204)."},
        {"refusal code", [&] { return borrow_book_blocking(ada(), "c1", "m", "b"); },
         scripted(409, R"({"error":"daily_limit"})"),
         "That is the most for one day. Try again tomorrow."},
        {"unknown code", [&] { return loans_blocking(ada()); }, scripted(400, R"({"error":"odd"})"),
         "The server did not accept this (odd)."},
    };
    for (const auto& c : cases) {
        server.override_next(answering(c.answer));
        const std::string got = error_of(c.run());
        // A step that wrongly succeeded would give text starting with "(answered", which matches
        // none of the prefixes.
        EXPECT_TRUE(got.starts_with(c.error_prefix)) << c.what << ": " << got;
    }
}

TEST_F(CircleRelays, WithoutASessionNothingIsSent) {
    EXPECT_EQ(error_of(circles_blocking(access(std::nullopt))), kLoggedOutText);
    EXPECT_EQ(error_of(end_circle_blocking(access(std::nullopt), "c1")), kLoggedOutText);
    // The digest of 64 capital F gets as far as the session check, so upper-case hexadecimal is
    // not refused before it.
    EXPECT_EQ(
        error_of(shelf_cover_blocking(access(std::nullopt), "c1", "m1", std::string(64, 'F'))),
        kLoggedOutText);
    AccountAccess locked = ada();
    // Failing to read the session differs from having none: the error is passed on word for word,
    // and the person is not told that they are logged out.
    locked.load_session = [] {
        return std::expected<std::optional<std::string>, std::string>(
            std::unexpected("The keychain is unavailable: locked"));
    };
    EXPECT_EQ(error_of(loans_blocking(locked)), "The keychain is unavailable: locked");
    EXPECT_TRUE(server.requests().empty());

    // A session refusal forgets the session, so that the next command sends nothing.
    const AccountAccess signed_in = ada();
    server.override_next(answering(scripted(401, R"({"error":"session"})")));
    EXPECT_EQ(error_of(loans_blocking(signed_in)), kLoggedOutText);
    // The last HeldSession belongs to signed_in. Both calls must use that same access, because
    // another ada() would start again from ada_session and hide that the session was forgotten.
    EXPECT_EQ(sessions.back()->session, std::nullopt);
    EXPECT_EQ(error_of(loans_blocking(signed_in)), kLoggedOutText);
    // The one request is the call that was answered 401; the call after it found no session and
    // stopped before sending.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace lekta::app
