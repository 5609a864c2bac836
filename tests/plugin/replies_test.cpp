/*
 * Checks how a plugin's printed text becomes a typed reply, which takes two stages.
 * deserialize_plugin_output reads the outer value with ok, data and message, and its faults are
 * strings that end with a line and column. read_hook_reply then reads the data as the reply type
 * of the hook, and its faults are PluginErrors that give no place. At both stages a struct may be
 * written as an object or as an array in field order. The last test also covers the way back, from
 * a cover image to JSON text.
 */
#include "plugin/replies.hpp"

#include <gtest/gtest.h>

namespace lekta::plugin {
namespace {

// For texts whose outer value should be good. If it isn't, the fault is recorded and a default
// PluginOutput returned, so the calling test goes on without reading an absent value.
PluginOutput output_of(std::string_view text) {
    auto output = deserialize_plugin_output(text);
    EXPECT_TRUE(output) << text << "\n gave: " << (output ? "" : output.error());
    return output ? std::move(*output) : PluginOutput{};
}

// The reverse of output_of: a text that reads well is recorded as a failure and gives "", which
// equals none of the expected messages.
std::string output_fault(std::string_view text) {
    auto output = deserialize_plugin_output(text);
    EXPECT_FALSE(output) << text;
    return output ? "" : output.error();
}

// Runs both stages, so TEXT needs a good outer value even when the fault under test lies in its
// data. The hook name matters only for the error of a plugin that fails without a message.
PluginResult<CoverReply> cover_reply(std::string_view text) {
    return read_hook_reply<CoverReply>("cover.download", output_of(text));
}

PluginResult<CandidatesReply> candidates_reply(std::string_view text) {
    return read_hook_reply<CandidatesReply>("metadata.identify", output_of(text));
}

std::string display(const PluginError& error) { return plugin_error_display(error); }

TEST(PluginOutputReading, AcceptsOneValueWithWhiteSpaceAndReadsEitherForm) {
    // White space around the value is allowed, unknown members are skipped, and a null message
    // counts as an absent one.
    auto object = output_of(" \r\n\t{\"ok\":true,\"data\":{\"x\":1},\"message\":null,\"extra\":[1,{}]}\n");
    EXPECT_TRUE(object.ok);
    EXPECT_TRUE(object.data.is_object());
    EXPECT_EQ(object.message, std::nullopt);

    auto failed = output_of(R"({"message":"no network","ok":false})");
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.data.is_null());
    EXPECT_EQ(failed.message, "no network");

    // The array form gives ok, data and message by position. Elements may be left off at the end,
    // and those fields then stay null or absent; only ok is required.
    auto array = output_of(R"([true,{"cover":null}])");
    EXPECT_TRUE(array.ok);
    EXPECT_TRUE(array.data.is_object());
    auto only_ok = output_of("[false]");
    EXPECT_FALSE(only_ok.ok);
    EXPECT_TRUE(only_ok.data.is_null());
}

TEST(PluginOutputReading, FaultsNameTheProblemAndItsPlace) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\n  \n", "EOF while parsing a value at line 3 column 0"},
        {"{\"data\":1}", "missing field `ok` at line 1 column 10"},
        {"{\"ok\":true,\n\"ok\":false}", "duplicate field `ok` at line 2 column 10"},
        {"{\"ok\":\"yes\"}", "invalid type: string \"yes\", expected a boolean at line 1 column 11"},
        {"{\"ok\":false,\"message\":5}", "invalid type: integer `5`, expected a string at line 1 column 23"},
        {"\"ok\"", "invalid type: string \"ok\", expected struct PluginOutput at line 1 column 4"},
        {"null", "invalid type: null, expected struct PluginOutput at line 1 column 4"},
        {"[]", "invalid length 0, expected struct PluginOutput with 3 elements at line 1 column 2"},
        {"[true,null,null,1]", "invalid length 4, expected struct PluginOutput with 3 elements at line 1 column 18"},
    };
    for (const auto& c : cases) EXPECT_EQ(output_fault(c.text), c.message) << c.text;

    // Syntax faults: the wording is the reader's, the place is always given.
    const char* syntax[] = {
        "{\"ok\":true}{\"ok\":true}",  // two values
        "{\"ok\":true} done",          // text after the reply
        "log line\n{\"ok\":true}",     // text before it
        "{\"ok\":tru}",
        "{\"ok\":true,\"message\":\"\xC3\x28\"}",  // invalid UTF-8 inside a string
    };
    for (const char* text : syntax) {
        const std::string message = output_fault(text);
        EXPECT_NE(message.find(" at line "), std::string::npos) << message;
        EXPECT_EQ(message.find(", column"), std::string::npos) << message;
    }
}

TEST(HookReplies, APluginThatReportsFailureGivesItsMessageOrTheHookName) {
    // The cover value 5 would be a fault of its own, but with ok false the data isn't read and the
    // plugin's message is the error.
    auto with_message = cover_reply(R"({"ok":false,"message":"Could not reach the sources","data":{"cover":5}})");
    ASSERT_FALSE(with_message);
    EXPECT_EQ(display(with_message.error()), "plugin runtime error: Could not reach the sources");

    // An absent and a null message have to end in the same stand-by text, which names the hook
    // that was called, for both reply types.
    for (const char* text : {R"({"ok":false})", R"({"ok":false,"message":null})"}) {
        auto cover = cover_reply(text);
        ASSERT_FALSE(cover);
        EXPECT_EQ(display(cover.error()), "plugin runtime error: cover.download failed without a message");
        auto candidates = candidates_reply(text);
        ASSERT_FALSE(candidates);
        EXPECT_EQ(display(candidates.error()), "plugin runtime error: metadata.identify failed without a message");
    }
}

TEST(HookReplies, CoverReplies) {
    struct Case {
        const char* text;
        const char* error;  // nullptr: read; "" with no cover expected below
        bool has_cover;
    };
    // A null cover, an absent one and the array [null] all mean that the plugin found no cover,
    // which is a success. Absent data is different: it counts as null, and null is no Reply. With
    // ok true a message is ignored. The sizes are u32: 300.0 is refused by its type although it's
    // whole, while -1 and 4294967296 (2^32) are integers out of range and give "invalid value".
    const Case cases[] = {
        {R"({"ok":true,"data":{"cover":null}})", nullptr, false},
        {R"({"ok":true,"data":{}})", nullptr, false},
        {R"({"ok":true,"data":[null]})", nullptr, false},
        {R"({"ok":true,"message":"ignored","data":{"cover":{"source":"Src","format":"jpeg","width":300,"height":400,"data_base64":"AAEC","size":3}}})",
         nullptr, true},
        {R"({"ok":true,"data":{"cover":["Src","jpeg",300,400,"AAEC"]}})", nullptr, true},
        {R"({"ok":true})", "json error: invalid type: null, expected struct Reply", false},
        {R"({"ok":true,"data":"cover"})", "json error: invalid type: string \"cover\", expected struct Reply", false},
        {R"({"ok":true,"data":[]})", "json error: invalid length 0, expected struct Reply with 1 element", false},
        {R"({"ok":true,"data":{"cover":{"source":"S","format":"png","width":1,"height":1}}})",
         "json error: missing field `data_base64`", false},
        {R"({"ok":true,"data":{"cover":{"source":"S","format":"png","width":300.0,"height":1,"data_base64":""}}})",
         "json error: invalid type: floating point `300.0`, expected u32", false},
        {R"({"ok":true,"data":{"cover":{"source":"S","format":"png","width":-1,"height":1,"data_base64":""}}})",
         "json error: invalid value: integer `-1`, expected u32", false},
        {R"({"ok":true,"data":{"cover":{"source":"S","format":"png","width":1,"height":4294967296,"data_base64":""}}})",
         "json error: invalid value: integer `4294967296`, expected u32", false},
        {R"({"ok":true,"data":{"cover":["S","png",1,1]}})",
         "json error: invalid length 4, expected struct CoverImage with 5 elements", false},
        {R"({"ok":true,"data":{"cover":{"source":null,"format":"png","width":1,"height":1,"data_base64":""}}})",
         "json error: invalid type: null, expected a string", false},
        {R"({"ok":true,"data":{"cover":null,"cover":null}})", "json error: duplicate field `cover`", false},
    };
    for (const auto& c : cases) {
        auto reply = cover_reply(c.text);
        if (c.error) {
            ASSERT_FALSE(reply) << c.text;
            EXPECT_EQ(display(reply.error()), c.error) << c.text;
            continue;
        }
        ASSERT_TRUE(reply) << c.text << "\n gave: " << display(reply.error());
        // Has to be an ASSERT, since the cover is dereferenced just below.
        ASSERT_EQ(reply->cover.has_value(), c.has_cover) << c.text;
        if (c.has_cover) {
            EXPECT_EQ(*reply->cover, (CoverImage{"Src", "jpeg", 300, 400, "AAEC"}));
        }
    }
    // 4294967295 is 2^32 - 1, the largest width that fits, one less than the value refused in the
    // table. A height of 0 is accepted, so reading checks the range of the type and not whether
    // the size makes sense.
    auto widest = cover_reply(
        R"({"ok":true,"data":{"cover":{"source":"S","format":"png","width":4294967295,"height":0,"data_base64":""}}})");
    ASSERT_TRUE(widest);
    EXPECT_EQ(widest->cover->width, 4294967295u);
}

TEST(HookReplies, CandidateReplies) {
    // An empty list is a good answer, unlike an absent or null one, which are faults in the table
    // below.
    auto empty = candidates_reply(R"({"ok":true,"data":{"candidates":[]}})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->candidates.empty());

    // Three ways to write a candidate: in full, with the one required field, and as an array.
    // "rating" isn't one of the 11 fields and is skipped.
    auto full = candidates_reply(R"({"ok":true,"data":{"candidates":[
        {"source":"Google","title":"Dune","authors":["Frank Herbert"],"publisher":"Ace","published":"1965-08-01",
         "series":"Dune","series_index":1,"identifiers":{"isbn":9780441013593,"google":null,"asin":"  ","isbn":"x"},
         "languages":["eng","fre"],"tags":["sf"],"comments_html":"<p>Spice</p>","rating":5},
        {"source":"Other"},
        ["Array","T",[],null,null,null,2.5,{},[],[],null]
    ]}})");
    ASSERT_TRUE(full) << display(full.error());
    ASSERT_EQ(full->candidates.size(), 3u);
    const RawCandidate& dune = full->candidates[0];
    EXPECT_EQ(dune.source, "Google");
    EXPECT_EQ(dune.title, "Dune");
    EXPECT_EQ(dune.authors, std::vector<std::string>{"Frank Herbert"});
    EXPECT_EQ(dune.publisher, "Ace");
    EXPECT_EQ(dune.published, "1965-08-01");
    EXPECT_EQ(dune.series, "Dune");
    // The reply has the integer 1, which a floating-point field accepts; a string such as "2" is
    // refused below.
    ASSERT_TRUE(dune.series_index.has_value());
    EXPECT_DOUBLE_EQ(*dune.series_index, 1.0);
    // Four members were written but "isbn" came twice, which leaves three. In this map a repeated
    // key is allowed, whereas a repeated struct field such as `title` is a fault. The values stay
    // raw JSON: null, blank text and numbers are all let through at this stage.
    ASSERT_EQ(dune.identifiers.size(), 3u);
    EXPECT_EQ(dune.identifiers.begin()->first, "asin");  // byte order of the types
    EXPECT_EQ(dune.identifiers.at("isbn").string, "x");  // a repeated type keeps its last value
    EXPECT_TRUE(dune.identifiers.at("google").is_null());
    EXPECT_EQ(dune.languages, (std::vector<std::string>{"eng", "fre"}));
    EXPECT_EQ(dune.comments_html, "<p>Spice</p>");

    // With only the source given, the optional fields are nullopt and the lists and the map are
    // empty.
    const RawCandidate& bare = full->candidates[1];
    EXPECT_EQ(bare.source, "Other");
    EXPECT_EQ(bare.title, std::nullopt);
    EXPECT_TRUE(bare.authors.empty());
    EXPECT_TRUE(bare.identifiers.empty());
    EXPECT_EQ(bare.series_index, std::nullopt);
    // The seventh element of the array form is the series index.
    EXPECT_EQ(full->candidates[2].series_index, 2.5);

    struct Case {
        const char* data;
        const char* error;
    };
    // One bad candidate spoils the whole reply: in the third row the first candidate is good and
    // still nothing is returned. A list may be left out but not be null, whereas the optional
    // texts take null. The array form needs all 11 elements here, unlike the outer value, where
    // trailing ones may be left off.
    const Case faults[] = {
        {R"({})", "json error: missing field `candidates`"},
        {R"({"candidates":null})", "json error: invalid type: null, expected a sequence"},
        {R"({"candidates":[{"source":"A"},{"title":"no source"}]})", "json error: missing field `source`"},
        {R"({"candidates":[{"source":"A","authors":null}]})", "json error: invalid type: null, expected a sequence"},
        {R"({"candidates":[{"source":"A","authors":["x",null]}]})", "json error: invalid type: null, expected a string"},
        {R"({"candidates":[{"source":"A","series_index":"2"}]})",
         "json error: invalid type: string \"2\", expected f64"},
        {R"({"candidates":[{"source":"A","identifiers":[]}]})", "json error: invalid type: sequence, expected a map"},
        {R"({"candidates":[{"source":"A","tags":null}]})", "json error: invalid type: null, expected a sequence"},
        {R"({"candidates":[{"source":"A","title":"x","title":"y"}]})", "json error: duplicate field `title`"},
        {R"({"candidates":[["A","T"]]})", "json error: invalid length 2, expected struct RawCandidate with 11 elements"},
        {R"({"candidates":[7]})", "json error: invalid type: integer `7`, expected struct RawCandidate"},
    };
    for (const auto& c : faults) {
        // Wraps the data in a good outer value, so the fault can only come from the second stage.
        auto reply = candidates_reply(std::string(R"({"ok":true,"data":)") + c.data + "}");
        ASSERT_FALSE(reply) << c.data;
        EXPECT_EQ(display(reply.error()), c.error) << c.data;
    }
}

TEST(CoverImages, WrittenInFieldOrderAndReadBack) {
    JsonWriter writer;
    // The quotes in the source show that the writer escapes text. The image data is only carried
    // as text, so it comes back just as it was given.
    const CoverImage image{"Open \"Library\"", "png", 12, 34, "iVBORw0KGgo="};
    write_cover_image(writer, image);
    EXPECT_EQ(writer.text(),
              R"({"source":"Open \"Library\"","format":"png","width":12,"height":34,"data_base64":"iVBORw0KGgo="})");
    auto value = read_json(writer.text());
    ASSERT_TRUE(value);
    auto back = read_cover_image(*value);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, image);

    // read_cover_image gives the bare message; the "json error: " prefix seen in the tests above
    // belongs to the PluginError that read_hook_reply returns.
    auto missing = read_json(R"({"source":"s","format":"png","width":1,"height":2})");
    ASSERT_TRUE(missing);
    EXPECT_EQ(read_cover_image(*missing).error(), "missing field `data_base64`");
}

}  // namespace
}  // namespace lekta::plugin
