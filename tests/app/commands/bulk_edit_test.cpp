// edit_books through the dispatcher: one transaction over every listed book.

#include "core/library/bulk_edit.hpp"
#include "core/base/unicode.hpp"

#include "library_commands_harness.hpp"

namespace lekta::app {
namespace {

using Commands = lekta::testing::LibraryCommands;

// Starts each test with three books, ids 1 to 3, and one collection that already holds book 1. The
// upper-case FANTASY tag on book 2 is there to clash with lower-case additions.
class BulkEdits : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        add_book("u1", book_metadata("One", {}, {"A", "B"}));
        add_book("u2", book_metadata("Two", {}, {"FANTASY"}));
        add_book("u3", book_metadata("Three"));
        sql("INSERT INTO collections (name, name_key) VALUES ('Shelf', 'shelf')");
        sql("INSERT INTO collection_books (collection_id, book_id) VALUES (1, 1)");
    }
    // Reads the tags from the stored row and not from an answer, as compact JSON text such as
    // ["A","B"].
    std::string tags_of(int id) {
        return value_of("SELECT json_extract(metadata, '$.tags') FROM books WHERE id = " + std::to_string(id));
    }
    // Packs the star, the status and the number of collection memberships into one string: "1
    // finished 1" is a starred, finished book in one collection.
    std::string state_of(int id) {
        return value_of("SELECT starred || ' ' || status || ' ' || (SELECT count(*) FROM collection_books WHERE book_id = "
                        + std::to_string(id) + ") FROM books WHERE id = " + std::to_string(id));
    }
};

// Removal runs before addition, and that order shows in the first case: key "a" drops "A", so the
// added "a" no longer clashes and goes to the end, while "B" is already present, giving B, a.
// Blank additions are dropped, and an addition that differs from a present tag only in case keeps
// the old spelling.
TEST(BulkEditTags, RemovalByKeyThenAdditionCleaned) {
    struct Case {
        std::vector<std::string> tags, remove, add, expected;
    } cases[] = {
        {{"A", "B"}, {"A"}, {"a", "B"}, {"B", "a"}},
        {{"Fantasy"}, {" FANTASY "}, {}, {}},
        {{"FANTASY"}, {}, {"fantasy", " ", ""}, {"FANTASY"}},
        {{"x"}, {}, {"  y  "}, {"x", "y"}},
        {{"Σ"}, {"σ"}, {}, {}},
    };
    // edited_tags takes its removals as ready-made keys, so each one is trimmed and lower-cased
    // here first; that is how " FANTASY " comes to match "Fantasy".
    for (const auto& c : cases) {
        std::vector<std::string> keys;
        for (const auto& tag : c.remove) keys.push_back(unicode_lower(trim_white_space(tag)));
        EXPECT_EQ(edited_tags(c.tags, keys, c.add), c.expected);
    }
}

// For book 1, removing "a" leaves B, then "a" is appended, "B" is skipped as present and "fantasy"
// is appended. The first pass over book 2 gives FANTASY, a, B, because "fantasy" clashes with the
// tag it has.
TEST_F(BulkEdits, AppliesEveryMemberToEveryListedBook) {
    EXPECT_EQ(call("edit_books", R"({"ids":[1,2,2],"edit":{"starred":true,"status":"finished","remove_tags":["a"],)"
                                 R"("add_tags":["a","B","fantasy"],"add_to_collection":1}})"),
              "null");
    EXPECT_TRUE(woke());
    EXPECT_EQ(tags_of(1), R"(["B","a","fantasy"])");
    // Book 2 is listed twice and edited twice: the second pass removes "a" again and appends it
    // at the end.
    EXPECT_EQ(tags_of(2), R"(["FANTASY","B","a"])");
    // Book 1 was in the collection already and book 2 is added twice, yet both count one
    // membership: adding a member again is neither an error nor a second row.
    EXPECT_EQ(state_of(1), "1 finished 1");
    EXPECT_EQ(state_of(2), "1 finished 1");
    EXPECT_EQ(state_of(3), "0 none 0");
    // The same collection added and removed: the books end outside it.
    EXPECT_EQ(call("edit_books", R"({"ids":[1,3],"edit":{"add_to_collection":1,"remove_from_collection":1,"starred":false}})"),
              "null");
    // The status stays finished because this edit does not name it.
    EXPECT_EQ(state_of(1), "0 finished 0");
    EXPECT_EQ(state_of(3), "0 none 0");
    EXPECT_EQ(state_of(2), "1 finished 1");
}

// The wake follows rows written, not values changed: one listed book with nothing to edit wakes,
// while a real edit over no books does not.
TEST_F(BulkEdits, EmptyEditStillRewritesAndWakes) {
    EXPECT_EQ(call("edit_books", R"({"ids":[3],"edit":{}})"), "null");
    EXPECT_TRUE(woke());
    EXPECT_EQ(call("edit_books", R"({"ids":[],"edit":{"starred":true}})"), "null");
    EXPECT_FALSE(woke());
}

// The collections are checked even when no book is listed, and the one to add to is checked before
// the one to remove from: with 8 and 7 both absent, 7 is reported.
TEST_F(BulkEdits, AFailureMidwayLeavesEveryBookAsItWas) {
    const std::string before = tags_of(1) + state_of(1) + tags_of(2) + state_of(2);
    struct Case {
        const char* args;
        const char* answer;
    } cases[] = {
        {R"({"ids":[1,99,2],"edit":{"starred":true,"status":"reading","add_tags":["new"],"add_to_collection":1}})",
         "error:not found: book 99"},
        {R"({"ids":[],"edit":{"add_to_collection":7}})", "error:not found: collection 7"},
        {R"({"ids":[1],"edit":{"remove_from_collection":8,"add_to_collection":7}})", "error:not found: collection 7"},
        {R"({"ids":[1],"edit":{"add_tags":null}})",
         "error:invalid args `edit` for command `edit_books`: invalid type: null, expected a sequence"},
        {R"({"ids":[1],"edit":{"status":"read"}})",
         "error:invalid args `edit` for command `edit_books`: unknown variant `read`, expected one of `none`, "
         "`want_to_read`, `reading`, `finished`"},
        {R"({"ids":[1],"edit":{"starred":true,"starred":false}})",
         "error:invalid args `edit` for command `edit_books`: duplicate field `starred`"},
        {R"({"ids":[1]})", "error:invalid args `edit` for command `edit_books`: command edit_books missing required key edit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("edit_books", c.args), c.answer) << c.args;
        // Compared after each case, so a leftover from one failure cannot hide behind the next.
        EXPECT_EQ(tags_of(1) + state_of(1) + tags_of(2) + state_of(2), before) << c.args;
    }
    // Book 1 had been written before book 99 failed: the change count moved, so sync wakes.
    woke();
    EXPECT_EQ(call("edit_books", R"({"ids":[1,99],"edit":{"starred":true}})"), "error:not found: book 99");
    EXPECT_TRUE(woke());
}

// Starring a book does not parse its metadata, so broken text matters only once tags have to be
// read.
TEST_F(BulkEdits, UnreadableMetadataFailsOnlyWhenTagsAreEdited) {
    sql("UPDATE books SET metadata = '{broken' WHERE id = 3");
    EXPECT_EQ(call("edit_books", R"({"ids":[3],"edit":{"starred":true}})"), "null");
    // Only the prefix is checked, leaving the parser's own wording free to differ.
    EXPECT_TRUE(call("edit_books", R"({"ids":[1,3],"edit":{"add_tags":["x"]}})").starts_with("error:json error: "));
    // Book 1 comes before the broken book 3 in the list, so a missing rollback would show here as
    // an extra "x".
    EXPECT_EQ(tags_of(1), R"(["A","B"])");
}

}  // namespace
}  // namespace lekta::app
