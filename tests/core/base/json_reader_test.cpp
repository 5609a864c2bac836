/*
 * Checks two strict JSON readers that share their rules: read_json builds a JsonValue that keeps
 * member order, and read_json_tree builds an nlohmann value directly. JsonTypedReader then takes
 * typed values out of a JsonValue; it is given the text that value was read from, and its errors
 * name a line and column in it. Both readers refuse duplicate keys unless told otherwise, and
 * nesting deeper than 512.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/base/json_reader.hpp"
#include "core/base/unicode.hpp"

namespace lekta {
namespace {

TEST(JsonReader, NumbersKeepWhetherTheyWereWhole) {
    // The fourth number is the largest 64-bit unsigned value, so it fits uint64 but not int64. 1e2
    // is whole in value but written with an exponent, which makes it a Float.
    auto value = read_json(R"([2, 2.0, -1, 18446744073709551615, 1e2, 4294967296])");
    ASSERT_TRUE(value) << value.error().message;
    const auto& e = value->elements;
    EXPECT_EQ(e[0].type, JsonValue::Type::Unsigned);
    EXPECT_EQ(e[1].type, JsonValue::Type::Float);
    EXPECT_EQ(e[2].as_int64(), -1);
    // A value outside the asked range gives nullopt and is not wrapped round.
    EXPECT_EQ(e[2].as_uint64(), std::nullopt);
    EXPECT_EQ(e[3].as_uint64(), 18446744073709551615ull);
    EXPECT_EQ(e[3].as_int64(), std::nullopt);
    EXPECT_EQ(e[4].type, JsonValue::Type::Float);
    EXPECT_EQ(e[1].as_int64(), std::nullopt);
    // Asking for a double also accepts a number that was written whole.
    EXPECT_EQ(e[0].as_double(), 2.0);
}

TEST(JsonReader, MembersStayInTextOrder) {
    auto value = read_json(R"({"b":1,"a":{"y":null,"x":[true]}})");
    ASSERT_TRUE(value);
    ASSERT_EQ(value->members.size(), 2u);
    EXPECT_EQ(value->members[0].name, "b");
    EXPECT_EQ(value->members[1].value.members[0].name, "y");
    EXPECT_TRUE(value->find("a")->find("x")->elements[0].boolean);
    // Writing the value out again gives the input text exactly, which shows that neither level was
    // sorted.
    EXPECT_EQ(to_ordered_json(*value).dump(), R"({"b":1,"a":{"y":null,"x":[true]}})");
}

TEST(JsonReader, RefusesWhatIsNotExactlyOneValue) {
    // Lines and columns count from 1. In the first text the second key ends at column 10 and the
    // message names column 11, just after it; in "{} x" column 4 is the stray x itself.
    struct Case {
        const char* text;
        const char* message_part;
    } cases[] = {
        {R"({"a":1,"a":2})", "duplicate field `a` at line 1, column 11"},
        {"{\n  \"k\": [1],\n  \"k\": 2\n}", "duplicate field `k` at line 3"},
        {"\xEF\xBB\xBF{}", "byte-order mark"},
        {"{} x", "line 1, column 4"},
        {"", "parse error"},
        {"[1,", "parse error"},
        {"\"\xFF\"", "parse error"},
        {"{\"a\":1}\n\n[", "line 3"},
    };
    for (const auto& c : cases) {
        auto value = read_json(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_NE(value.error().message.find(c.message_part), std::string::npos) << value.error().message;
    }
}

TEST(JsonReader, DuplicatesCanBeLeftToTheCaller) {
    auto value = read_json(R"({"a":1,"a":2})", {.refuse_duplicate_keys = false});
    ASSERT_TRUE(value);
    // Both members are kept, and find returns the first of them.
    ASSERT_EQ(value->members.size(), 2u);
    EXPECT_EQ(value->find("a")->as_int64(), 1);
}

TEST(JsonReader, WhiteSpaceAroundTheValueIsAllowed) {
    EXPECT_TRUE(read_json(" \t\r\n{} \n"));
    // A form feed is white space in many languages but not in JSON.
    EXPECT_FALSE(read_json("\x0C{}"));
}

TEST(JsonReader, DeepNestingIsRefusedWithoutCrashing) {
    // With 100,000 levels, a reader that called itself once per level without a limit could
    // exhaust the stack. The 500 levels further down stay below the limit and must still be read.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto value = read_json(deep);
    ASSERT_FALSE(value);
    EXPECT_NE(value.error().message.find("nesting deeper than 512"), std::string::npos);
    EXPECT_TRUE(read_json(std::string(500, '[') + std::string(500, ']')));
}

// A message quotes the bytes the reader stopped at; half a character would make it no UTF-8
// (the page turns error texts into JSON).
TEST(JsonReader, MessagesAreUtf8WhateverTheTextHeld) {
    // The texts hold a no-break space, a byte that never occurs in UTF-8, a character cut short,
    // and a letter after a broken literal.
    for (const std::string text : {"\xC2\xA0{\"title\":\"T\"}", "\xFF", "[\"\xE2\x82", "{\"a\":t\xC3\xA9}"}) {
        const auto read = read_json(text);
        ASSERT_FALSE(read) << text;
        EXPECT_TRUE(is_valid_utf8(read.error().message)) << read.error().message;
    }
    // The reader stops at C2, the first of the two bytes of a no-break space. Quoted alone that
    // byte would be invalid, so it appears as the replacement character U+FFFD.
    EXPECT_EQ(read_json("\xC2\xA0{}").error().message,
              "parse error at line 1, column 1: syntax error while parsing value - invalid literal; last read: "
              "'\xEF\xBF\xBD'");
}

TEST(JsonTypedReader, MessagesNameTheExpectedTypeAndThePlace) {
    const std::string text = R"({"a":null,"b":[1],"c":2.5,"d":-3,"e":18446744073709551615})";
    auto value = read_json(text);
    ASSERT_TRUE(value);
    const JsonTypedReader r(text);
    // The column is the one just after the value: null fills columns 6 to 9, so 10 is named. In
    // the next check the 1 inside the list is at column 16, so 17 is named.
    EXPECT_EQ(r.text(*value->find("a")).error().message, "invalid type: null, expected a string at line 1, column 10");
    EXPECT_EQ(r.texts(*value->find("b")).error().message, "invalid type: an integer, expected a string at line 1, column 17");
    EXPECT_EQ(r.optional_text(*value->find("a")).value(), std::nullopt);
    EXPECT_FALSE(r.int64(*value->find("c")));
    EXPECT_EQ(r.number(*value->find("d")).value(), -3.0);
    EXPECT_FALSE(r.uint64(*value->find("d")));
    EXPECT_EQ(r.int64(*value->find("e")).error().message.substr(0, 20), "integer out of range");
    EXPECT_EQ(r.uint64(*value->find("e")).value(), 18446744073709551615ull);
    // A missing field has no place of its own, so the end of the object is given: the text is 58
    // characters long, which makes it column 59.
    EXPECT_EQ(r.missing_field(*value, "z").message, "missing field `z` at line 1, column 59");
}

TEST(JsonTreeReader, SameRulesStraightIntoAValue) {
    auto value = read_json_tree(R"({"i": -3, "u": 3, "f": 3.0, "big": 18446744073709551615, "a": [1, {"b": null}]})");
    ASSERT_TRUE(value) << value.error().message;
    // nlohmann's is_number_integer is true for unsigned numbers as well, so the second test is
    // needed to tell the two apart.
    EXPECT_TRUE((*value)["i"].is_number_integer() && !(*value)["i"].is_number_unsigned());
    EXPECT_TRUE((*value)["u"].is_number_unsigned());
    EXPECT_TRUE((*value)["f"].is_number_float());
    EXPECT_EQ((*value)["big"].get<std::uint64_t>(), 18446744073709551615u);
    EXPECT_EQ((*value)["a"][1]["b"], nullptr);

    // With duplicates allowed the last value wins here, unlike find on a JsonValue, which returns
    // the first.
    EXPECT_EQ(read_json_tree(R"({"k": 1, "k": 2})", {.refuse_duplicate_keys = false}).value()["k"], 2);
    // This reader's message gives the key without a line and column.
    EXPECT_EQ(read_json_tree(R"({"k": 1, "k": 2})").error().message, "duplicate field `k`");
    for (const char* refused : {"", "[1] [2]", "\xEF\xBB\xBF{}", "{\"a\":}", "[1,]"}) {
        EXPECT_FALSE(read_json_tree(refused)) << refused;
    }
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(read_json_tree(deep).error().message, "nesting deeper than 512");
}

}  // namespace
}  // namespace lekta
