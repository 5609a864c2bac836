// set_starred, set_status, set_rating and set_position through the dispatcher.

#include "library_commands_harness.hpp"

namespace lekta::app {
namespace {

using Commands = lekta::testing::LibraryCommands;

// The rows run in order on one book, and each starts from what the rows before it stored. A
// refused row therefore names the last accepted value: ratings 0 and 6 still find the 5 written
// just before them. Moving, adding or removing a row can change what later rows must expect.
TEST_F(Commands, ReadingStateCommandsStoreOneColumnAndWakeSync) {
    // The arguments below spell the id as 1, so this must be the first book added.
    const auto id = add_book("u1", book_metadata("Dune"));
    // Refusals come from two stages with different texts. A rating of 300 or -1 does not fit u8
    // and fails while the arguments are read, but 0 and 6 fit and fail the range check. In the
    // same way offset 4294967295 is the largest u32 and is stored, and one more is refused. Status
    // also has short forms: read is stored as finished and wtr as want_to_read, but Read with a
    // capital is invalid.
    struct Case {
        const char* command;
        std::string args;
        const char* answer;  // the JSON answer, or "error:" and the text
        const char* column;
        const char* stored;  // the column afterwards
        bool wakes;
    } cases[] = {
        {"set_starred", R"({"id":1,"starred":true})", "null", "starred", "1", true},
        {"set_starred", R"({"id":1,"starred":true})", "null", "starred", "1", true},  // same value still a change
        {"set_starred", R"({"id":1,"starred":1})",
         "error:invalid args `starred` for command `set_starred`: invalid type: integer `1`, expected a boolean",
         "starred", "1", false},
        {"set_status", R"({"id":1,"status":"read"})", "null", "status", "finished", true},
        {"set_status", R"({"id":1,"status":"wtr"})", "null", "status", "want_to_read", true},
        {"set_status", R"({"id":1,"status":"Read"})", "error:invalid status", "status", "want_to_read", false},
        {"set_status", R"({"id":1,"status":""})", "error:invalid status", "status", "want_to_read", false},
        {"set_rating", R"({"id":1,"rating":5})", "null", "rating", "5", true},
        {"set_rating", R"({"id":1,"rating":0})", "error:Rating must be between 1 and 5", "rating", "5", false},
        {"set_rating", R"({"id":1,"rating":6})", "error:Rating must be between 1 and 5", "rating", "5", false},
        {"set_rating", R"({"id":1,"rating":-1})",
         "error:invalid args `rating` for command `set_rating`: invalid value: integer `-1`, expected u8", "rating",
         "5", false},
        {"set_rating", R"({"id":1,"rating":2.5})",
         "error:invalid args `rating` for command `set_rating`: invalid type: floating point `2.5`, expected u8",
         "rating", "5", false},
        {"set_rating", R"({"id":1,"rating":5.0})",
         "error:invalid args `rating` for command `set_rating`: invalid type: floating point `5.0`, expected u8",
         "rating", "5", false},
        {"set_rating", R"({"id":1,"rating":300})",
         "error:invalid args `rating` for command `set_rating`: invalid value: integer `300`, expected u8", "rating",
         "5", false},
        {"set_rating", R"({"id":1,"rating":null})", "null", "rating", "NULL", true},
        {"set_position", R"({"id":1,"position":{"chapter":"c1.xhtml","offset":7,"progress":0}})", "null", "position",
         R"({"chapter":"c1.xhtml","offset":7,"progress":0.0})", true},
        {"set_position", R"({"id":1,"position":{"chapter":"c2.xhtml","offset":4294967295,"progress":1}})", "null",
         "position", R"({"chapter":"c2.xhtml","offset":4294967295,"progress":1.0})", true},
        {"set_position", R"({"id":1,"position":{"chapter":"c","offset":0,"progress":1.0001}})",
         "error:Progress must be between 0 and 1", "position",
         R"({"chapter":"c2.xhtml","offset":4294967295,"progress":1.0})", false},
        {"set_position", R"({"id":1,"position":{"chapter":"c","offset":4294967296,"progress":0.5}})",
         "error:invalid args `position` for command `set_position`: invalid value: integer `4294967296`, expected u32",
         "position", R"({"chapter":"c2.xhtml","offset":4294967295,"progress":1.0})", false},
        {"set_position", R"({"id":1,"position":{"chapter":"c","offset":1,"progress":null}})",
         "error:invalid args `position` for command `set_position`: invalid type: null, expected f64", "position",
         R"({"chapter":"c2.xhtml","offset":4294967295,"progress":1.0})", false},
        {"set_position", R"({"id":1,"position":{"chapter":"c","offset":1}})",
         "error:invalid args `position` for command `set_position`: missing field `progress`", "position",
         R"({"chapter":"c2.xhtml","offset":4294967295,"progress":1.0})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        EXPECT_EQ(call(c.command, c.args), c.answer);
        // Reads the column straight from the database, so a refused command that had still written
        // something would show here. A cleared rating reads as the text NULL.
        EXPECT_EQ(value_of("SELECT " + std::string(c.column) + " FROM books WHERE id = " + std::to_string(id)),
                  c.stored);
        // A wake must not carry over from one row to the next: the third row expects none right
        // after two rows that did wake sync.
        EXPECT_EQ(woke(), c.wakes);
    }
}

// No book is added, and the arguments are otherwise valid, so the missing row is the one reason to
// refuse. Setting starred to false is refused too, not passed over as no change.
TEST_F(Commands, ReadingStateOfAMissingBookIsNotFoundAndWakesNothing) {
    for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
             {"set_starred", R"({"id":42,"starred":false})"},
             {"set_status", R"({"id":42,"status":"reading"})"},
             {"set_rating", R"({"id":42,"rating":3})"},
             {"set_position", R"({"id":42,"position":{"chapter":"c","offset":1,"progress":0.5}})"},
         }) {
        EXPECT_EQ(call(command, args), "error:not found: book 42") << command;
        EXPECT_FALSE(woke()) << command;
    }
}

TEST_F(Commands, PositionComesBackInTheBookRecord) {
    add_book("u1", book_metadata("Dune"));
    ASSERT_EQ(call("set_position", R"({"id":1,"position":{"chapter":"t/c 1.xhtml","offset":12,"progress":0.995}})"),
              "null");
    // The position is stored as JSON text but has to appear in the record as a nested object, not
    // as a quoted string. Searching for the fragment leaves the other fields of the record out of
    // this test.
    EXPECT_NE(call("get_book", R"({"id":1})").find(R"("position":{"chapter":"t/c 1.xhtml","offset":12,"progress":0.995})"),
              std::string::npos);
}

// A poisoned lock shows the order of the checks: a command that answers with its own error checked
// the input before taking the lock, and one that answers with the poisoned text got as far as the
// lock first.
TEST_F(Commands, StatusIsCheckedBeforeTheLockAndValuesAfterIt) {
    add_book("u1", book_metadata("Dune"));
    // The lock stays poisoned for the rest of the test, so the book has to be added before this.
    poison();
    const std::string poisoned = "error:poisoned lock: another task failed inside";
    EXPECT_EQ(call("set_status", R"({"id":1,"status":"nope"})"), "error:invalid status");
    EXPECT_EQ(call("set_status", R"({"id":1,"status":"reading"})"), poisoned);
    // A rating of 9 and the progress of 7 below are both out of range, yet the lock error wins, so
    // their ranges are checked under the lock.
    EXPECT_EQ(call("set_rating", R"({"id":1,"rating":9})"), poisoned);
    EXPECT_EQ(call("set_position", R"({"id":1,"position":{"chapter":"c","offset":1,"progress":7}})"), poisoned);
    EXPECT_EQ(call("mark_series", R"({"name":"S","status":"nope"})"), "error:invalid status");
    // The status is valid here and the name is blank, so the name is not refused before the lock
    // is taken.
    EXPECT_EQ(call("mark_series", R"({"name":" ","status":"read"})"), poisoned);
    // The cover data is decoded before the lock: a single character can't be valid base64, and
    // that error comes back instead of the poisoned one.
    EXPECT_EQ(call("set_cover", R"({"bookId":1,"cover":{"source":"s","format":"png","width":1,"height":1,"data_base64":"Q"}})"),
              "error:plugin runtime error: cover is not valid base64: Invalid input length: 1");
    // Reading takes the same lock, so a plain listing fails as well.
    EXPECT_EQ(call("list_books", "{}"), poisoned);
    EXPECT_FALSE(woke());
}

}  // namespace
}  // namespace lekta::app
