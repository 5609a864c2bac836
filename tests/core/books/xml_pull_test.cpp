/*
 * Checks the pull reader, which hands out one event per call, by feeding it literal documents and
 * comparing kinds, byte ranges, names, contents and error messages. Each `next()` result has two
 * layers: the outer one fails on a fault, and the inner one is empty at the end of input, so both
 * are tested before an event is used. Attributes and references stay raw in an event;
 * `read_attributes` and `decode_references` turn them into values afterwards.
 */
#include "core/books/xml_pull.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lekta::xml {
namespace {

struct Seen {
    EventKind kind;
    std::size_t start, end;
    std::string name, content;
    bool operator==(const Seen&) const = default;
};

// Drains the reader. A fault fails the calling test but still ends the loop, so the events before
// it are returned and appear in the comparison that follows.
std::vector<Seen> events_of(std::string_view text) {
    Reader reader(text);
    std::vector<Seen> out;
    while (true) {
        auto event = reader.next();
        EXPECT_TRUE(event.has_value()) << (event ? "" : event.error().message);
        if (!event || !*event) break;
        const auto& e = **event;
        out.push_back({e.kind, e.start, e.end, std::string(e.name), std::string(e.content)});
    }
    return out;
}

// An empty result means the document was read to its end without a fault. Searching it for an
// expected message then finds nothing, so a fault that fails to appear fails the test too.
std::string first_fault(std::string_view text) {
    Reader reader(text);
    while (true) {
        auto event = reader.next();
        if (!event) return event.error().message;
        if (!*event) return "";
    }
}

TEST(XmlPull, EventsCarryExactByteOffsetsOfEachTag) {
    // The `>` inside the quoted value must not end the tag, and `<z>` inside CDATA must stay
    // content. Ends are exclusive and count bytes: the text from 47 is `t`, five bytes of `&amp;`
    // and two of the accented letter, so it ends at 55.
    const std::string doc =
        "<?xml version=\"1.0\"?>\n<opf:package a='x>y'><b/>t&amp;\xC3\xA9<!--c--><![CDATA[<z>]]></opf:package>";
    const auto events = events_of(doc);
    const std::vector<Seen> expected{
        {EventKind::Declaration, 0, 21, "xml", "xml version=\"1.0\""},
        {EventKind::Text, 21, 22, "", "\n"},
        {EventKind::Start, 22, 43, "opf:package", " a='x>y'"},
        {EventKind::Empty, 43, 47, "b", ""},
        {EventKind::Text, 47, 55, "", "t&amp;\xC3\xA9"},
        {EventKind::Comment, 55, 63, "", "c"},
        {EventKind::CData, 63, 78, "", "<z>"},
        {EventKind::End, 78, 92, "opf:package", ""},
    };
    EXPECT_EQ(events, expected);
    // Ties the offsets to the source itself, apart from the hand-counted table: the last byte of a
    // tag is at `end - 1`.
    for (const auto& e : events) {
        if (e.kind == EventKind::Start || e.kind == EventKind::Empty || e.kind == EventKind::End) {
            EXPECT_EQ(doc[e.start], '<');
            EXPECT_EQ(doc[e.end - 1], '>');
        }
    }
}

TEST(XmlPull, NamesSplitAtTheFirstColon) {
    EXPECT_EQ(local_name("dc:title"), "title");
    EXPECT_EQ(local_name("a:b:c"), "b:c");
    EXPECT_EQ(local_name("title"), "title");
    EXPECT_EQ(local_name(":x"), "x");
}

TEST(XmlPull, DocumentTypeIsSkippedWithoutExpandingItsEntities) {
    // The declarations hold `>` both inside and outside quotes, and none of them may end the
    // document type early. One event covers it all, followed by start, text and end, hence four.
    const std::string doc = "<!DOCTYPE p [<!ENTITY e \"<b>boom</b>\"> <!ENTITY f SYSTEM \"file:///etc/passwd\">]><p>&e;&f;</p>";
    const auto events = events_of(doc);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, EventKind::DocType);
    EXPECT_EQ(events[1].start, doc.find("<p>"));
    EXPECT_FALSE(decode_references(events[2].content).has_value());
}

TEST(XmlPull, FaultsOfTheDocument) {
    // The messages are matched by a part of their text, as they can also carry a position. In `<a
    // x="1></a>` the open quote swallows the `>`, so the tag counts as unclosed.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"<a><b></a>", "does not match"},
        {"<a></a></b>", "without a start tag"},
        {"<a", "unclosed tag"},
        {"<a x=\"1></a>", "unclosed tag"},
        {"<a><!-- never closed </a>", "unclosed comment"},
        {"<a><![CDATA[ x </a>", "unclosed CDATA"},
        {"<?xml version='1.0'", "unclosed processing instruction"},
        {"<!DOCTYPE x [ <!ENTITY a 'b'> ", "unclosed document type"},
        {"<a>x < y</a>", "tag without a name"},
        {"<a></ a>", "unclosed end tag"},
        {"<a><!ELEMENT x></a>", "unknown markup"},
    };
    for (const auto& [doc, fault] : cases) {
        EXPECT_NE(first_fault(doc).find(fault), std::string::npos) << doc << " -> " << first_fault(doc);
    }
}

TEST(XmlPull, AFaultIsReportedAgainAndEndsTheReading) {
    Reader reader("<a></b><c/>");
    ASSERT_TRUE(reader.next().has_value());
    const auto fault = reader.next();
    ASSERT_FALSE(fault.has_value());
    // `<a>` fills bytes 0 to 2, so the faulty end tag starts at byte 3.
    EXPECT_EQ(fault.error().message, "end tag `b` does not match the start tag `a` (at byte 3)");
    // `<c/>` is well formed and would read as an event if the reader went on past the fault.
    EXPECT_FALSE(reader.next().has_value());
}

TEST(XmlPull, UnclosedElementsAtTheEndAreAccepted) {
    EXPECT_EQ(first_fault("<package><metadata>"), "");
}

TEST(XmlPull, AttributeFaultsStayWithTheirAttribute) {
    // Each attribute gets its own slot, good or faulty, and reading resumes after a fault. `c` is
    // followed by another name instead of `=`, so it has no value, while `d` may have spaces
    // around its `=`. Seven names are written, counting the repeated `a`, so seven slots come
    // back.
    Reader reader(R"(<meta a="1" a="2" b=3 c d = 'x"y' opf:role="aut" e=>)");
    const auto tag = reader.next();
    ASSERT_TRUE(tag && *tag);
    const auto attributes = read_attributes(**tag);
    ASSERT_EQ(attributes.size(), 7u);
    ASSERT_TRUE(attributes[0]);
    EXPECT_EQ(attributes[0]->name, "a");
    EXPECT_EQ(attributes[0]->raw_value, "1");
    ASSERT_FALSE(attributes[1]);
    EXPECT_EQ(attributes[1].error().message, "duplicate attribute `a`");
    ASSERT_FALSE(attributes[2]);
    EXPECT_EQ(attributes[2].error().message, "value of attribute `b` is not in quotes");
    ASSERT_FALSE(attributes[3]);
    EXPECT_EQ(attributes[3].error().message, "attribute `c` has no value");
    ASSERT_TRUE(attributes[4]);
    EXPECT_EQ(attributes[4]->name, "d");
    EXPECT_EQ(attributes[4]->raw_value, "x\"y");
    ASSERT_TRUE(attributes[5]);
    EXPECT_EQ(attributes[5]->local(), "role");
    EXPECT_EQ(attributes[5]->raw_value, "aut");
    EXPECT_FALSE(attributes[6]);
}

TEST(XmlPull, ManyAttributesAreReadInLinearTimeUpToTheCap) {
    std::string tag = "<a";
    // With `n7` this writes 10051 attributes. Reading stops after 10000 good ones plus one slot
    // for the fault, so the repeated `n7` beyond the cap is not reported as a duplicate.
    for (std::size_t i = 0; i < xml::kMaxAttributes + 50; ++i) tag += " n" + std::to_string(i) + "=\"v\"";
    tag += " n7=\"again\"/>";
    xml::Reader reader(tag);
    const auto event = reader.next();
    ASSERT_TRUE(event && *event);
    const auto attributes = xml::read_attributes(**event);
    ASSERT_EQ(attributes.size(), xml::kMaxAttributes + 1);
    EXPECT_TRUE(attributes[xml::kMaxAttributes - 1]);
    ASSERT_FALSE(attributes.back());
    EXPECT_EQ(attributes.back().error().message, "more than 10000 attributes");

    // A name repeated among many is found at once.
    std::string repeated = "<a";
    for (int i = 0; i < 100; ++i) repeated += " n" + std::to_string(i) + "='v'";
    repeated += " n42='x'>";
    xml::Reader second(repeated);
    const auto start = second.next();
    const auto read = xml::read_attributes(**start);
    // One hundred distinct names and one repeat stay below the cap, so the repeat gets a slot of
    // its own, the last.
    ASSERT_EQ(read.size(), 101u);
    EXPECT_EQ(read.back().error().message, "duplicate attribute `n42`");
}

TEST(XmlPull, MessagesQuoteNamesAsUtf8) {
    // The lone byte C3 starts a two-byte UTF-8 sequence that never finishes. The message shows
    // U+FFFD (EF BF BD) in its place, but the position still counts source bytes: `<a`, C3 and `>`
    // make 4.
    xml::Reader reader("<a\xC3></b>");
    ASSERT_TRUE(reader.next());
    const auto fault = reader.next();
    ASSERT_FALSE(fault);
    EXPECT_EQ(fault.error().message, "end tag `b` does not match the start tag `a\xEF\xBF\xBD` (at byte 4)");
}

TEST(XmlPull, AttributesOfAnEmptyElementTagExcludeTheSlash) {
    // The slash inside the value belongs to the path, and the one before `>` to the tag, so it
    // must not become a second attribute or a fault.
    Reader reader(R"(<item href="a/b.jpg"/>)");
    const auto tag = reader.next();
    ASSERT_TRUE(tag && *tag);
    EXPECT_EQ((*tag)->kind, EventKind::Empty);
    const auto attributes = read_attributes(**tag);
    ASSERT_EQ(attributes.size(), 1u);
    ASSERT_TRUE(attributes[0]);
    EXPECT_EQ(attributes[0]->raw_value, "a/b.jpg");
}

TEST(XmlPull, DecodesOnlyPredefinedEntitiesAndCharacterReferences) {
    const std::vector<std::pair<std::string, std::string>> good{
        {"a &lt;b&gt; &amp; &apos;&quot;", "a <b> & '\""},
        {"&#169;&#xA9;&#x1F600;", "\xC2\xA9\xC2\xA9\xF0\x9F\x98\x80"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [raw, decoded] : good) {
        const auto result = decode_references(raw);
        ASSERT_TRUE(result) << raw;
        EXPECT_EQ(*result, decoded);
    }
    // Entity names are case-sensitive, and a bare `&` is an error instead of literal text. The
    // numbers cover zero, a surrogate, one past U+10FFFF and a value too large for 32 bits, which
    // must be refused and not wrapped round to another character.
    for (const std::string raw : {"&nbsp;", "&AMP;", "a & b", "&#0;", "&#xD800;", "&#x110000;", "&#;", "&#x;",
                                  "&#12a;", "&;", "&#99999999999;"}) {
        EXPECT_FALSE(decode_references(raw)) << raw;
    }
}

TEST(XmlPull, TracksOpenElements) {
    Reader reader("<a><b><c/>");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.next());
    // Three events were read, but `<c/>` opens and closes in one, so just `a` and `b` remain,
    // outermost first.
    ASSERT_EQ(reader.open_elements().size(), 2u);
    EXPECT_EQ(reader.open_elements()[1], "b");
}

}  // namespace
}  // namespace lekta::xml
