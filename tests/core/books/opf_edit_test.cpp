/*
 * Exercises editing a package document as text instead of rebuilding it from a tree. scan_opf
 * records the metadata children with their byte ranges, the insertion points and the namespace
 * declarations that new elements would need. Callers then mark children for replacement or
 * removal, queue additions or push raw splices, and apply_splices produces the new text from those
 * marks. The offsets refer to the scanned text, so bytes that nobody marked come out unchanged.
 * Helper functions for refinements and unused ids are tested alongside.
 */
#include "core/books/opf_edit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lekta {
namespace {

// The metadata argument must consist of whole lines ending in a line break, since the closing
// tag's indentation follows it directly. The dc prefix is declared here and opf is not, which the
// namespace expectations rely on.
std::string package(const std::string& metadata, const std::string& version = "3.0") {
    return "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
           version + "\">\n  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n" +
           metadata +
           "  </metadata>\n  <manifest>\n    <item id=\"c\" href=\"c.xhtml\" "
           "media-type=\"application/xhtml+xml\"/>\n"
           "  </manifest>\n</package>\n";
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// scan the caller gets an empty edit, so tests check the number of children before indexing.
OpfEdit scanned(const std::string& text) {
    auto edit = scan_opf(text);
    EXPECT_TRUE(edit.has_value()) << (edit ? "" : edit.error().message);
    return edit ? std::move(*edit) : OpfEdit{};
}

std::string applied(const OpfEdit& edit) {
    auto text = apply_splices(edit);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

TEST(OpfScan, RecordsChildrenWithRangesTextsAndAttributes) {
    const std::string text = package(
        "    <dc:title id=\"t\">Salt &amp; Marsh</dc:title>\n"
        "    <dc:description>Hello <b>bold</b> world<![CDATA[ hidden]]><!-- note "
        "--></dc:description>\n"
        "    <opf:meta refines=\"#t\" property=\"file-as\">Marsh</opf:meta>\n"
        "    <meta name=\"cover\" content=\"img\"/>\n");
    const auto edit = scanned(text);
    // The nested b element is not counted as a child of its own.
    ASSERT_EQ(edit.children.size(), 4u);
    EXPECT_EQ(edit.children[0].name, "title");
    // Text is stored with entities decoded, while the range below still covers the raw markup.
    // Start is the opening bracket and end lies one past the closing one.
    EXPECT_EQ(edit.children[0].text, "Salt & Marsh");
    EXPECT_EQ(edit.children[0].attributes.id, "t");
    EXPECT_EQ(text.substr(edit.children[0].start, edit.children[0].end - edit.children[0].start),
              "<dc:title id=\"t\">Salt &amp; Marsh</dc:title>");
    // Nested text joins the child's text; CDATA and comments are no part of it.
    EXPECT_EQ(edit.children[1].text, "Hello bold world");
    EXPECT_EQ(edit.children[2].name, "meta");
    EXPECT_EQ(edit.children[2].attributes.refines, "#t");
    EXPECT_EQ(text.substr(edit.children[3].start, edit.children[3].end - edit.children[3].start),
              "<meta name=\"cover\" content=\"img\"/>");
    // Both end offsets point at the "<" of the closing tag, the place where new content can be
    // inserted. Each of these tags is 11 characters long.
    EXPECT_EQ(text.substr(edit.metadata_end, 11), "</metadata>");
    EXPECT_EQ(text.substr(edit.manifest_end, 11), "</manifest>");
    EXPECT_TRUE(edit.epub3);
    EXPECT_EQ(edit.metadata_prefix, "");
    // metadata declares dc, nothing declares opf.
    EXPECT_EQ(edit.dc_namespace, "");
    // An empty string means the prefix is already declared; otherwise the field holds the
    // declaration that a new element has to carry.
    EXPECT_EQ(edit.opf_namespace, std::string(kOpfNamespaceDeclaration));
    ASSERT_EQ(edit.item_tags.size(), 1u);
    // The recorded tag leaves out the brackets and the closing slash, which is kept as the
    // self_closing flag.
    EXPECT_EQ(edit.item_tags[0].tag,
              "item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"");
    EXPECT_EQ(edit.item_tags[0].href, "c.xhtml");
    EXPECT_EQ(edit.item_tags[0].media_type, "application/xhtml+xml");
    EXPECT_TRUE(edit.item_tags[0].self_closing);
}

TEST(OpfScan, PrefixedMetadataAndTransparentWrappers) {
    const std::string text =
        "<opf:package xmlns:opf=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
        "<opf:metadata><dc-metadata "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>A</dc:title>"
        "</dc-metadata><x-metadata><opf:meta name=\"calibre:series\" "
        "content=\"S\"/></x-metadata></opf:metadata>"
        "<opf:manifest/></opf:package>";
    // Elements inside the two wrappers are listed as if they were direct children of metadata, and
    // the dc declaration on a wrapper is accepted as well.
    const auto edit = scanned(text);
    // The colon is part of the prefix, so it can be put straight in front of an element name.
    EXPECT_EQ(edit.metadata_prefix, "opf:");
    EXPECT_FALSE(edit.epub3);
    EXPECT_EQ(edit.dc_namespace, "");
    EXPECT_EQ(edit.opf_namespace, "");
    ASSERT_EQ(edit.children.size(), 2u);
    EXPECT_EQ(edit.children[0].name, "title");
    EXPECT_EQ(edit.children[1].attributes.name, "calibre:series");
    // A self-closing manifest has no end tag to insert before. Zero can stand for that because a
    // real end tag cannot be at the start of the document.
    EXPECT_EQ(edit.manifest_end, 0u);
}

TEST(OpfScan, NamespaceRuleWantsExactNames) {
    // A default namespace, another prefix or a namespace name without its final slash do
    // not declare the prefixes new elements use.
    const auto edit = scanned(
        "<package xmlns=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:opf=\"http://www.idpf.org/2007/opf/\" version=\"3\">"
        "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1\"></metadata></package>");
    EXPECT_EQ(edit.dc_namespace, std::string(kDcNamespaceDeclaration));
    EXPECT_EQ(edit.opf_namespace, std::string(kOpfNamespaceDeclaration));
    // A bare "3" is enough; no minor version is needed.
    EXPECT_TRUE(edit.epub3);
}

TEST(OpfScan, Failures) {
    // A self-closing metadata element is refused just like a missing one, since it has no end tag
    // to insert before. &nbsp; is an HTML entity that XML does not predefine, so it counts as
    // undeclared.
    const struct {
        const char* name;
        std::string text;
        CoreError::Kind kind;
    } cases[] = {
        {"empty metadata element", "<package><metadata/><manifest></manifest></package>",
         CoreError::Kind::Invalid},
        {"no metadata", "<package><manifest></manifest></package>", CoreError::Kind::Invalid},
        {"undeclared entity", package("    <dc:description>a&nbsp;b</dc:description>\n"),
         CoreError::Kind::Xml},
        {"mismatched end tag", package("    <dc:title>a</dc:creator>\n"), CoreError::Kind::Xml},
    };
    for (const auto& c : cases) {
        const auto edit = scan_opf(c.text);
        ASSERT_FALSE(edit.has_value()) << c.name;
        EXPECT_EQ(edit.error().kind, c.kind) << c.name;
        // Message text is compared for the Invalid cases alone; for XML faults the kind is enough.
        if (c.kind == CoreError::Kind::Invalid) {
            EXPECT_EQ(edit.error().message, kNoMetadataText);
        }
    }
}

TEST(OpfScan, ByteOrderMarksAreDroppedBeforeTheScan) {
    // Repeated marks at the start are all dropped, but one at the end is content and stays.
    EXPECT_EQ(without_byte_order_marks("\xEF\xBB\xBF\xEF\xBB\xBF<a/>"), "<a/>");
    EXPECT_EQ(without_byte_order_marks("<a/>\xEF\xBB\xBF"), "<a/>\xEF\xBB\xBF");
}

TEST(OpfSplices, NothingMarkedGivesTheSameText) {
    const std::string text = package("    <dc:title>A</dc:title>\n    <!-- kept -->\n");
    EXPECT_EQ(applied(scanned(text)), text);
}

TEST(OpfSplices, RemovalTakesTheLineBreakBeforeIt) {
    const std::string text = package(
        "    <dc:subject>one</dc:subject>\n    <dc:subject>two</dc:subject>\n"
        "    <dc:subject>three</dc:subject>\n");
    auto edit = scanned(text);
    // The line break and indentation before the child go with it; otherwise an empty line would
    // remain between "one" and "three".
    edit.children[1].replacement = Replacement::remove();
    EXPECT_EQ(applied(edit),
              package("    <dc:subject>one</dc:subject>\n    <dc:subject>three</dc:subject>\n"));
}

TEST(OpfSplices, ReplacementsAndAdditions) {
    const std::string text = package("    <dc:title>A</dc:title>\n");
    auto edit = scanned(text);
    // Two texts for one old child: B takes its place and C follows on a new line with the same
    // indentation. C is not kept in additions, or the assignment below would discard it.
    place_children(edit, {0}, {"<dc:title>B</dc:title>", "<dc:title>C</dc:title>"});
    edit.additions = {"<x/>", "<y/>"};
    EXPECT_EQ(applied(edit), package("    <dc:title>B</dc:title>\n    <dc:title>C</dc:title>\n"
                                     "    <x/>\n    <y/>\n"));
}

TEST(OpfSplices, InsertionComesBeforeAReplacementAtTheSamePlace) {
    auto edit = scanned("<package><metadata><dc:title>A</dc:title></metadata></package>");
    // "<package>" is nine characters, so 9 is where metadata starts, and 52 is just past its end
    // tag. The insertion is pushed second yet must come out first, so the order of pushing does
    // not decide.
    edit.splices.push_back({9, 52, "<metadata/>"});
    edit.splices.push_back({9, 9, "<!--first-->"});
    EXPECT_EQ(applied(edit), "<package><!--first--><metadata/></package>");
}

TEST(OpfSplices, OverlappingSplicesAreRefused) {
    auto edit = scanned("<package><metadata><dc:title>A</dc:title></metadata></package>");
    // The ranges share bytes 20 to 30. The whole edit is refused, with no partly changed text
    // returned.
    edit.splices.push_back({9, 30, ""});
    edit.splices.push_back({20, 40, ""});
    const auto text = apply_splices(edit);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().message, kUnusualFormText);
}

TEST(OpfChildren, PlaceDropAndRefinementValues) {
    const std::string text = package(
        "    <dc:creator id=\"a\">Ada</dc:creator>\n"
        "    <dc:creator id=\"b\">Bo</dc:creator>\n"
        "    <meta refines=\"##a\" property=\"role\">aut</meta>\n"
        "    <meta refines=\"#b\" property=\"role\">edt</meta>\n"
        "    <meta refines=\"#b\" property=\"role\">aut</meta>\n");
    auto edit = scanned(text);
    // The doubled "#" in the refines value still leads to id "a".
    EXPECT_EQ(refinement_value(edit.children, 0, "role"), "aut");
    EXPECT_EQ(refinement_value(edit.children, 1, "role"), "edt");  // the first in document order
    EXPECT_EQ(refinement_value(edit.children, 1, "file-as"), std::nullopt);
    EXPECT_EQ(refinement_value(edit.children, 2, "role"), std::nullopt);  // no id

    // Replacing a child with nothing removes it along with the meta that refines it. Child 3
    // refines "b" and is left alone.
    replace_children(edit, {0}, {});
    EXPECT_EQ(edit.children[0].replacement, Replacement::remove());
    EXPECT_EQ(edit.children[1].replacement, Replacement::keep());
    EXPECT_EQ(edit.children[2].replacement, Replacement::remove());
    EXPECT_EQ(edit.children[3].replacement, Replacement::keep());
    EXPECT_TRUE(edit.additions.empty());

    // With no old child whose place could be taken, the new text goes to the additions.
    place_children(edit, {}, {"<new/>"});
    EXPECT_EQ(edit.additions, std::vector<std::string>{"<new/>"});
}

TEST(OpfIds, FreshIdAvoidsQuotedUses) {
    EXPECT_EQ(fresh_id("<a id=\"x\"/>", "lekta-cover"), "lekta-cover");
    EXPECT_EQ(fresh_id("<a id=\"lekta-cover\"/>", "lekta-cover"), "lekta-cover-2");
    EXPECT_EQ(fresh_id("<a b='lekta-cover' c=\"lekta-cover-2\"/>", "lekta-cover"), "lekta-cover-3");
    // Unquoted mentions and longer ids do not count.
    EXPECT_EQ(fresh_id("<a>lekta-cover</a><b id=\"lekta-cover-x\"/>", "lekta-cover"),
              "lekta-cover");
    // Neither do numbers written otherwise than the ids (a leading zero, a first number 1).
    EXPECT_EQ(fresh_id("<a id=\"lekta-cover\" b=\"lekta-cover-02\" c='lekta-cover-1'/>", "lekta-cover"),
              "lekta-cover-2");
    // Taken numbers may appear in any order: 3 comes before 2 here, both are skipped, and 4 is the
    // result.
    EXPECT_EQ(fresh_id("<a id='lekta-cover' b='lekta-cover-3' c=\"lekta-cover-2\" d='lekta-cover-2\"/>",
                       "lekta-cover"),
              "lekta-cover-4");
    // Twenty thousand ids taken in a row are found in one pass.
    std::string many = "<a id=\"lekta-cover\"/>";
    // The plain id counts as the first, so numbering starts at 2 and the next free number is
    // 20001.
    for (int i = 2; i <= 20000; ++i) many += "<a id=\"lekta-cover-" + std::to_string(i) + "\"/>";
    EXPECT_EQ(fresh_id(many, "lekta-cover"), "lekta-cover-20001");
}

TEST(OpfScan, MoreThanTenThousandMetadataElementsAreAnUnusualForm) {
    const auto document = [](int subjects) {
        std::string text = "<package><metadata><dc:title>T</dc:title>";
        for (int i = 0; i < subjects; ++i) text += "<dc:subject>s</dc:subject>";
        return text + "</metadata></package>";
    };
    // The title counts too: 9999 subjects make exactly 10000 children, which is still accepted,
    // and one more is refused.
    EXPECT_TRUE(scan_opf(document(9999)));
    const auto refused = scan_opf(document(10000));
    ASSERT_FALSE(refused);
    EXPECT_EQ(core_error_display(refused.error()), "its package file has an unusual form");
}

}  // namespace
}  // namespace lekta
