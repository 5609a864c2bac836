// The circle, shelf and loan commands as the page calls them, through the real dispatcher:
// their names and argument names, the request each makes and the form of its answer.
#include "app/circles/circles_commands.hpp"

#include <gtest/gtest.h>

#include "account_client_fixture.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "circle_accounts.hpp"
#include "command_call.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using testing::answering;
using testing::scripted;

// Runs the circle commands by name through a dispatcher whose account access is Ada's client, with
// the test server giving scripted answers. The first test queues one answer, calls one command and
// compares both the request in the server's log and the text handed back. The second passes
// arguments that are missing or of the wrong type and expects an error naming the argument, with
// nothing in the log. The fixture links the two sides: commands go in through call, and server
// shows what went out.
class CirclesCommands : public testing::CircleAccounts {
  protected:
    void SetUp() override {
        CircleAccounts::SetUp();
        CommandTable table;
        // Both lambdas capture the fixture itself, so the commands may run only while it is alive.
        register_circles_commands(
            table, {.access = [this] { return ada(); },
                    .borrowed_folder = [this] { return library.path() / "borrowed"; }});
        // The table is moved away here, so commands have to be registered before this line; the
        // local table is of no use afterwards.
        dispatcher = std::make_unique<Dispatcher>(std::make_shared<CommandTable>(std::move(table)));
        dispatcher->manage(std::make_shared<AppState>());
    }

    // The reply comes back as one string: JSON as it is, raw bytes after "bytes:" and errors after
    // "error:". The wait is capped at 120 seconds.
    std::string call(const std::string& name, const std::string& args) {
        return testing::call_command(*dispatcher, name, args, std::chrono::seconds(120));
    }

    // Declared before the dispatcher and so destroyed after it: the folder outlives the commands
    // that were given a path into it.
    testing::TempFolder library;
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(CirclesCommands, EachCommandMakesItsRequestAndAnswersInItsForm) {
    // shelf_cover accepts a name of exactly 64 hex digits, and 'b' is one.
    const std::string sha(64, 'b');
    // The answers show what becomes of the server's body. The extra key "x" of circles comes
    // through, so that JSON is passed on whole; {"mailed":true} shrinks to true; commands that
    // answer null drop their body; and the cover, which is no valid JSON, arrives as bytes.
    const struct {
        const char* command;
        std::string args;
        std::string server_answer;
        std::string request;  // method and target
        std::string answer;
    } cases[] = {
        {"circles", "{}", R"({"circles":[],"x":1})", "GET /v1/circles", R"({"circles":[],"x":1})"},
        {"create_circle", R"({"kind":"family","name":"Home"})", "{}", "POST /v1/circles", "null"},
        {"rename_circle", R"({"circle":"c1","name":"Home"})", "{}", "POST /v1/circles/c1", "null"},
        {"end_circle", R"({"circle":"c1"})", "{}", "DELETE /v1/circles/c1", "null"},
        {"invite_to_circle", R"({"circle":"c1","email":"e@x","language":"en"})",
         R"({"mailed":true})", "POST /v1/circles/c1/invites", "true"},
        {"take_back_invite", R"({"circle":"c1","invite":"i1"})", "{}",
         "DELETE /v1/circles/c1/invites/i1", "null"},
        {"remove_from_circle", R"({"circle":"c1","member":"m1"})", "{}",
         "DELETE /v1/circles/c1/members/m1", "null"},
        {"accept_invitation", R"({"invitation":"i1"})", "{}", "POST /v1/invitations/i1/accept",
         "null"},
        {"decline_invitation", R"({"invitation":"i1"})", "{}", "DELETE /v1/invitations/i1", "null"},
        {"circle_shelf", R"({"circle":"c1"})", R"({"books":[]})", "GET /v1/circles/c1/shelf",
         R"({"books":[]})"},
        {"shelf_cover", R"({"circle":"c1","owner":"m1","sha":")" + sha + "\"}", "\x89PNG",
         "GET /v1/circles/c1/covers/m1/" + sha, "bytes:\x89PNG"},
        {"share_books", R"({"circle":"c1","books":["u1"],"share":false})", "{}",
         "POST /v1/circles/c1/shares", "null"},
        {"borrow_book", R"({"circle":"c1","owner":"m1","book":"u1"})",
         R"({"state":"asked","loan":"l1"})", "POST /v1/circles/c1/borrow",
         R"({"state":"asked","loan":"l1"})"},
        {"lend_book", R"({"loan":"l1"})", "{}", "POST /v1/loans/l1/lend", "null"},
        {"end_loan", R"({"loan":"l1"})", "{}", "DELETE /v1/loans/l1", "null"},
        {"loans", "{}", R"({"requests":[],"lent":[],"borrowed":[]})", "GET /v1/loans",
         R"({"requests":[],"lent":[],"borrowed":[]})"},
        {"save_loan_place", R"({"loan":"l1","place":null})", "{}", "POST /v1/loans/l1/place",
         "null"},
    };
    for (const auto& c : cases) {
        // Without this the log would still hold the previous row's request and the count of one
        // below would fail.
        server.clear_requests();
        server.override_next(answering(scripted(200, c.server_answer)));
        EXPECT_EQ(call(c.command, c.args), c.answer) << c.command;
        const auto logged = server.requests();
        // Stops before logged[0] is read from an empty log.
        ASSERT_EQ(logged.size(), 1u) << c.command;
        EXPECT_EQ(logged[0].method + " " + logged[0].target, c.request) << c.command;
    }
}

TEST_F(CirclesCommands, ArgumentsOfTheWrongKindSendNothing) {
    const struct {
        const char* command;
        const char* args;
        // Only the start of the error is compared. A missing argument stops at the colon, while
        // one of the wrong type goes on with "invalid type: ". A null owner counts as the wrong
        // type, and a missing place is an error although place may be null, as the table above
        // shows.
        const char* error;
    } cases[] = {
        {"rename_circle", R"({"name":"Home"})",
         "error:invalid args `circle` for command `rename_circle`: "},
        {"invite_to_circle", R"({"circle":"c1","email":"e@x","language":1})",
         "error:invalid args `language` for command `invite_to_circle`: invalid type: "},
        {"share_books", R"({"circle":"c1","books":"u1","share":true})",
         "error:invalid args `books` for command `share_books`: invalid type: "},
        {"share_books", R"({"circle":"c1","books":["u1"],"share":"yes"})",
         "error:invalid args `share` for command `share_books`: invalid type: "},
        {"save_loan_place", R"({"loan":"l1"})",
         "error:invalid args `place` for command `save_loan_place`: "},
        {"shelf_cover", R"({"circle":"c1","owner":"m1"})",
         "error:invalid args `sha` for command `shelf_cover`: "},
        {"borrow_book", R"({"circle":"c1","owner":null,"book":"u1"})",
         "error:invalid args `owner` for command `borrow_book`: invalid type: "},
    };
    for (const auto& [command, args, error] : cases) {
        const std::string got = call(command, args);
        EXPECT_TRUE(got.starts_with(error)) << command << ": " << got;
    }
    // Looked at once after all rows, so a request sent by any of them fails the test.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace lekta::app
