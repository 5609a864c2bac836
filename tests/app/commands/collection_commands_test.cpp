// list_collections, save_collection and delete_collection through the dispatcher.

#include "library_commands_harness.hpp"

namespace lekta::app {
namespace {

using Commands = lekta::testing::LibraryCommands;

// Five books and no collections, so the first collection a test saves gets id 1.
class Collections : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        for (int i = 1; i <= 5; ++i) add_book("u" + std::to_string(i), book_metadata("Book " + std::to_string(i)));
    }
    // The three arguments are pasted in as raw JSON: the id can be null or a number, and the name
    // must bring its own quotes and escapes.
    std::string save(const std::string& id, const std::string& name, const std::string& ids) {
        return call("save_collection", R"({"id":)" + id + R"(,"details":{"name":)" + name + R"(,"book_ids":)" + ids + "}}");
    }
};

// The cases share one database and build on each other, so their order matters. They also fix
// which refusal wins: a blank name comes before the unknown book 99, and a taken name before the
// unknown collection 42. Book ids are sorted and made unique, so [5,2,5] is stored as [2,5], and
// [2,9,7] reports 7, the lowest absent id. The last case shows that a collection does not clash
// with its own name in another case, and that its book list is replaced, not extended.
TEST_F(Collections, SavesRenamesRefillsAndRefusesInOrder) {
    struct Case {
        std::string id, name, ids;
        std::string answer;
        bool wakes;
    } cases[] = {
        {"null", R"(" \tWeekend reading ")", "[5,2,5]", R"({"id":1,"name":"Weekend reading","book_ids":[2,5]})", true},
        {"null", R"("ΟΔΟΣ")", "[]", R"({"id":2,"name":"ΟΔΟΣ","book_ids":[]})", true},
        // The final capital sigma folds to the final small sigma, so these names clash.
        {"null", R"("οδος")", "[1]", "error:A collection named 'οδος' already exists", false},
        {"null", R"(" WEEKEND READING ")", "[1]", "error:A collection named 'WEEKEND READING' already exists", false},
        {"1", R"("οδος")", "[1]", "error:A collection named 'οδος' already exists", false},
        {"null", R"("   ")", "[99]", "error:Collection name cannot be empty", false},
        {"null", R"("Fresh")", "[2,9,7]", "error:not found: book 7", false},
        {"42", R"("Free name")", "[1]", "error:not found: collection 42", false},
        {"42", R"("ΟΔΟΣ")", "[9]", "error:A collection named 'ΟΔΟΣ' already exists", false},
        {"1", R"("weekend Reading")", "[3]", R"({"id":1,"name":"weekend Reading","book_ids":[3]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save(c.id, c.name, c.ids), c.answer);
        // Reading the wake in each round also clears it, so a refused save cannot inherit the wake
        // of an earlier one.
        EXPECT_EQ(woke(), c.wakes);
    }
    EXPECT_EQ(call("list_collections", "{}"),
              R"([{"id":1,"name":"weekend Reading","book_ids":[3]},{"id":2,"name":"ΟΔΟΣ","book_ids":[]}])");
    // The key is the trimmed, lower-cased name, and it is what clashes are judged by; the name
    // keeps the spelling given.
    EXPECT_EQ(value_of("SELECT group_concat(name_key, '|') FROM collections"), "weekend reading|οδος");
    // Saving through the command leaves the uuid null.
    EXPECT_EQ(value_of("SELECT count(*) FROM collections WHERE uuid IS NOT NULL"), "0");
}

// Leaving the id out creates a collection just as null does. Sorting goes by the lower-cased key,
// giving Alpha, beta, Zeta; sorting by the raw names would put beta last.
TEST_F(Collections, AbsentIdCreatesListOrderFollowsTheKey) {
    EXPECT_EQ(call("save_collection", R"({"details":{"name":"beta","book_ids":[1]}})"),
              R"({"id":1,"name":"beta","book_ids":[1]})");
    EXPECT_EQ(save("null", R"("Alpha")", "[4,3]"), R"({"id":2,"name":"Alpha","book_ids":[3,4]})");
    EXPECT_EQ(save("null", R"("Zeta")", "[]"), R"({"id":3,"name":"Zeta","book_ids":[]})");
    EXPECT_EQ(call("list_collections", "{}"),
              R"([{"id":2,"name":"Alpha","book_ids":[3,4]},{"id":1,"name":"beta","book_ids":[1]},)"
              R"({"id":3,"name":"Zeta","book_ids":[]}])");
}

TEST_F(Collections, DeleteKeepsTheBooks) {
    ASSERT_EQ(save("null", R"("A")", "[1,2]"), R"({"id":1,"name":"A","book_ids":[1,2]})");
    // Clears the wake left by the save, so that the next check speaks for the deletion alone.
    woke();
    EXPECT_EQ(call("delete_collection", R"({"id":1})"), "null");
    EXPECT_TRUE(woke());
    // The membership rows go with the collection, while the five books stay.
    EXPECT_EQ(value_of("SELECT count(*) FROM collection_books"), "0");
    EXPECT_EQ(value_of("SELECT count(*) FROM books"), "5");
    // Deleting twice is an error and not a silent success, and it does not wake.
    EXPECT_EQ(call("delete_collection", R"({"id":1})"), "error:not found: collection 1");
    EXPECT_FALSE(woke());
    EXPECT_EQ(call("delete_collection", "{}"),
              "error:invalid args `id` for command `delete_collection`: command delete_collection missing required key id");
}

// Values are not coerced: 1.5 is not cut to 1 and the string "1" is not read as a number. The
// prefix names the argument at fault, so a bad id is reported under `id`.
TEST_F(Collections, MalformedDetailsAreArgumentErrors) {
    const std::string prefix = "error:invalid args `details` for command `save_collection`: ";
    EXPECT_EQ(call("save_collection", R"({"details":{"name":"A"}})"), prefix + "missing field `book_ids`");
    EXPECT_EQ(call("save_collection", R"({"details":{"name":"A","name":"B","book_ids":[]}})"),
              prefix + "duplicate field `name`");
    EXPECT_EQ(call("save_collection", R"({"details":{"name":"A","book_ids":[1.5]}})"),
              prefix + "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(call("save_collection", R"({"id":"1","details":{"name":"A","book_ids":[]}})"),
              "error:invalid args `id` for command `save_collection`: invalid type: string \"1\", expected i64");
    // These calls fail while their arguments are read, before anything is stored.
    EXPECT_EQ(value_of("SELECT count(*) FROM collections"), "0");
}

}  // namespace
}  // namespace lekta::app
