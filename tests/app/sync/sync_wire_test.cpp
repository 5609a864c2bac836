/*
 * Checks both directions of the sync JSON: the exact text that sync_request_body writes, and what
 * read_sync_answer accepts or refuses. Request bodies are compared as whole strings, so member
 * order and the spelling of numbers count. Reader cases about the items or the end of an answer go
 * through answer_with, which wraps them in an otherwise complete answer, so such a case differs
 * from a good one in a single place.
 */
#include "app/sync/sync_wire.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync_printers.hpp"

namespace lekta::app {
namespace {

TEST(SyncRequestBody, MembersInByteOrderInsideItemsToo) {
    SyncRecord book{"book", "u-1", {}};
    book.fields["title"] = {nlohmann::json("Dune"), 17};
    // Both levels are filled out of order here: title before m:x, and b before a. The expected
    // text has m:x, rating, title, and a before b, with 2.0 keeping its fraction.
    book.fields["m:x"] = {nlohmann::json::object({{"b", 1}, {"a", 2.0}}), -3};
    // The largest signed 64-bit stamp has to come out digit for digit, which a detour through a
    // double would lose. The null is a value of its own, so the field is still written.
    book.fields["rating"] = {nlohmann::json(nullptr), 9'223'372'036'854'775'807};
    EXPECT_EQ(sync_request_body(std::nullopt, {}, std::nullopt, 0),
              R"({"account":null,"items":[],"library":null,"since":0})");
    EXPECT_EQ(sync_request_body("acc", {book}, "lib", -5),
              R"({"account":"acc","items":[{"fields":{"m:x":[{"a":2.0,"b":1},-3],"rating":[null,9223372036854775807],)"
              R"("title":["Dune",17]},"key":"u-1","kind":"book"}],"library":"lib","since":-5})");
}

// The first item repeats title and carries an unknown member x; the second has its members in
// another order.
const std::string kItems = R"([{"kind":"book","key":"k","fields":{"title":["A",1],"title":["B",2]},"x":1},)"
                           R"({"fields":{},"key":"t","kind":"tag"}])";

// The tail lands after the last member and before the closing brace, so a tail that adds a member
// must start with its own comma.
std::string answer_with(const std::string& items = "[]", const std::string& tail = "") {
    return R"({"account":"acc","library":"lib","ends":false,"time":1700000000000,"items":)" + items +
           R"(,"cursor":42,"more":true)" + tail + "}";
}

TEST(SyncAnswerReader, ReadsAllSevenMembersInAnyOrderAndIgnoresOthers) {
    // White space around the object is accepted, while the trailing x in the refusal cases is not.
    auto answer = read_sync_answer(" " + answer_with(kItems, R"(,"extra":{"deep":[1]})") + "\n");
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->account, "acc");
    EXPECT_EQ(answer->library, "lib");
    EXPECT_FALSE(answer->ends);
    EXPECT_EQ(answer->time, 1'700'000'000'000);
    EXPECT_EQ(answer->cursor, 42);
    EXPECT_TRUE(answer->more);
    ASSERT_EQ(answer->items.size(), 2u);
    // A field name given twice keeps the later pair; an unknown kind is read as it is.
    EXPECT_EQ(answer->items[0].fields.at("title"), (SyncField{nlohmann::json("B"), 2}));
    EXPECT_EQ(answer->items[1].kind, "tag");

    auto reordered = read_sync_answer(
        R"({"more":false,"cursor":-1,"items":[],"time":-5,"ends":true,"library":"l","account":"a"})");
    ASSERT_TRUE(reordered) << reordered.error();
    EXPECT_TRUE(reordered->ends);
    EXPECT_EQ(reordered->time, -5);
}

TEST(SyncAnswerReader, RefusesWhatMakesTheAnswerUnusable) {
    // Each pair is a case name and the answer text. Cutting at 40 characters ends right after the
    // colon of "ends", and 9223372036854775808 is one more than a signed 64-bit stamp can hold. A
    // member given twice is refused in the answer and in an item, unlike a field name given twice.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"missing ends", R"({"account":"a","library":"l","time":1,"items":[],"cursor":1,"more":false})"},
        {"repeated member", answer_with("[]", R"(,"more":false)")},
        {"wrong type", R"({"account":1,"library":"l","ends":false,"time":1,"items":[],"cursor":1,"more":false})"},
        {"null account", R"({"account":null,"library":"l","ends":false,"time":1,"items":[],"cursor":1,"more":false})"},
        {"time as fraction", R"({"account":"a","library":"l","ends":false,"time":1.5,"items":[],"cursor":1,"more":false})"},
        {"stamp 5.0", answer_with(R"([{"kind":"book","key":"k","fields":{"title":["A",5.0]}}])")},
        {"stamp past 64 bits", answer_with(R"([{"kind":"book","key":"k","fields":{"title":["A",9223372036854775808]}}])")},
        {"pair of three", answer_with(R"([{"kind":"book","key":"k","fields":{"title":["A",1,2]}}])")},
        {"item without key", answer_with(R"([{"kind":"book","fields":{}}])")},
        {"item member twice", answer_with(R"([{"kind":"book","key":"k","key":"j","fields":{}}])")},
        {"items not a list", answer_with("{}")},
        {"trailing text", answer_with() + " x"},
        {"two objects", answer_with() + answer_with()},
        {"not an object", "[]"},
        {"empty", ""},
        {"html", "<html>Bad gateway</html>"},
        {"cut off", answer_with().substr(0, 40)},
        {"too deep", answer_with(R"([{"kind":"book","key":"k","fields":{"x":[)" + std::string(600, '[') +
                                 std::string(600, ']') + ",1]}}])")},
        {"invalid UTF-8", answer_with(R"([{"kind":"book","key":")" + std::string("\xff") + R"(","fields":{}}])")},
    };
    for (const auto& [name, text] : cases) {
        auto answer = read_sync_answer(text);
        // This must stop the test on an accepted answer, because the next line reads an error that
        // would not exist.
        ASSERT_FALSE(answer) << name;
        EXPECT_FALSE(answer.error().empty()) << name;
    }
}

}  // namespace
}  // namespace lekta::app
