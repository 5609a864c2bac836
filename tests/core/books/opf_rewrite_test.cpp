/*
 * Checks that library metadata is written back into a package document with as few changes as
 * possible. Most tests follow one path: read the metadata from the text, change some fields, scan
 * the same text, let write_opf_metadata mark the edit, then apply the splices and compare the
 * complete document. Comparing whole documents also catches lost comments, moved lines and changed
 * indentation. Because the starting values come from the document itself, a difference in the
 * result stems from the fields a test changed. Smaller checks cover the normalising and escaping
 * helpers.
 */
#include "core/books/opf_rewrite.hpp"

#include "core/books/epub.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace lekta {
namespace {

// Both declarations come without a leading space, which callers add. Leaving one out of the
// metadata attributes tests whether new elements declare the prefix themselves.
constexpr const char* kDc = "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"";
constexpr const char* kOpf = "xmlns:opf=\"http://www.idpf.org/2007/opf\"";

// A package document whose metadata holds these lines, each indented by four spaces, after
// the title T when the lines hold no title.
std::string document(std::string lines, bool epub3 = true,
                     const std::string& metadata_attributes = std::string(" ") + kDc + " " + kOpf) {
    // The search text has no closing bracket, so a title with attributes counts, and so does an
    // empty one. Expected documents go through the same function and receive the same default
    // title.
    if (lines.find("<dc:title") == std::string::npos)
        lines = "    <dc:title>T</dc:title>\n" + lines;
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package "
               "xmlns=\"http://www.idpf.org/2007/opf\" ") +
           "version=\"" + (epub3 ? "3.0" : "2.0") + "\" unique-identifier=\"uid\">\n  <metadata" +
           metadata_attributes + ">\n" + lines +
           "  </metadata>\n  <manifest>\n  </manifest>\n</package>\n";
}

// The document after the rewrite from its own metadata changed by the edit.
std::string rewritten(const std::string& text, const std::function<void(Metadata&)>& change) {
    // Reading the metadata first gives each untouched field the value the document already states,
    // so the rewrite should find nothing to do for it.
    auto read = parse_opf_metadata(text);
    EXPECT_TRUE(read.has_value());
    Metadata metadata = read ? *read : Metadata{};
    change(metadata);
    auto edit = scan_opf(text);
    EXPECT_TRUE(edit.has_value());
    // An edit that failed to scan cannot be dereferenced, so the helper stops here with an empty
    // string after the failure has been recorded.
    if (!edit) return {};
    // This step just marks changes in the edit; the text itself is produced by apply_splices
    // afterwards.
    const auto written = write_opf_metadata(*edit, metadata);
    EXPECT_TRUE(written.has_value()) << (written ? "" : written.error().message);
    auto result = apply_splices(*edit);
    EXPECT_TRUE(result.has_value());
    return result ? *result : std::string();
}

// Sample lines with a value for most fields, including an escaped ampersand, a date with a time
// and a series given as a collection with refining metas. The comment and the modified date belong
// to no field and must survive.
const std::string kEpub3Lines =
    "    <dc:title id=\"t1\">Saltmarsh</dc:title>\n"
    "    <dc:creator id=\"c1\">Ada Brook</dc:creator>\n"
    "    <meta refines=\"#c1\" property=\"role\" scheme=\"marc:relators\">aut</meta>\n"
    "    <dc:language>en-us</dc:language>\n"
    "    <dc:publisher>Heron &amp; Finch</dc:publisher>\n"
    "    <dc:date>2001-05-03T00:00:00Z</dc:date>\n"
    "    <dc:subject>Coast</dc:subject>\n"
    "    <dc:identifier id=\"uid\">urn:isbn:9780306406157</dc:identifier>\n"
    "    <meta property=\"belongs-to-collection\" id=\"s1\">Tidewater</meta>\n"
    "    <meta refines=\"#s1\" property=\"collection-type\">series</meta>\n"
    "    <meta refines=\"#s1\" property=\"group-position\">2</meta>\n"
    "    <!-- anything else stays -->\n"
    "    <meta property=\"dcterms:modified\">2020-01-01T00:00:00Z</meta>\n";

TEST(OpfRewrite, UnchangedMetadataLeavesTheDocumentAlone) {
    const std::string epub2 = document(
        "    <dc:title>Saltmarsh</dc:title>\n"
        "    <dc:creator opf:role=\"aut\" opf:file-as=\"Brook, Ada\">Ada Brook</dc:creator>\n"
        "    <dc:creator opf:role=\"ill\">Ink Person</dc:creator>\n"
        "    <dc:description>&lt;p&gt;Hi&lt;/p&gt;</dc:description>\n"
        "    <meta name=\"calibre:series\" content=\"Tidewater\"/>\n"
        "    <meta name=\"calibre:series_index\" content=\"2.0\"/>\n",
        false);
    for (const auto& text : {document(kEpub3Lines), epub2}) {
        EXPECT_EQ(rewritten(text, [](Metadata&) {}), text);
        // Values that normalise to what the document says change nothing either.
        EXPECT_EQ(rewritten(text,
                            [](Metadata& m) {
                                // These values differ in form alone: outer spaces are trimmed, the
                                // repeated author is dropped, and "EN_us" equals "en-us". The
                                // language and identifier checks skip the EPUB 2 text, which has
                                // neither; setting them there would add elements.
                                m.title = "  " + m.title + "\n";
                                m.authors.push_back(" " + m.authors.front() + " ");
                                if (m.language) m.language = "EN_us";
                                if (m.series_index) m.series_index = 2.0;
                                if (!m.identifiers.empty())
                                    m.identifiers.push_back("isbn:978-0-306-40615-7");
                            }),
                  text);
    }
}

TEST(OpfRewrite, TitleReplacesTheFirstNonEmptyTitleAndItsSortForms) {
    const std::string text = document(
        "    <dc:title></dc:title>\n"
        "    <dc:title id=\"t1\">Old</dc:title>\n"
        "    <dc:title>Second</dc:title>\n"
        "    <meta refines=\"#t1\" property=\"file-as\">Old, The</meta>\n"
        "    <meta refines=\"#t1\" property=\"title-type\">main</meta>\n"
        "    <meta name=\"calibre:title_sort\" content=\"Old\"/>\n");
    // The empty title is passed over and the one with id "t1" is rewritten in place, keeping its
    // id and title-type. Its file-as and the calibre sort title belonged to the old title and are
    // removed, as is the second title.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.title = "New \"One\""; }),
              document("    <dc:title></dc:title>\n"
                       "    <dc:title id=\"t1\">New &quot;One&quot;</dc:title>\n"
                       "    <meta refines=\"#t1\" property=\"title-type\">main</meta>\n"));
}

TEST(OpfRewrite, TitleOfADocumentWithoutOneIsAdded) {
    // The metadata element declares opf but not dc, so the added title must bring its own dc
    // declaration to be valid XML.
    const std::string text =
        document("    <dc:title> </dc:title>\n", true, " " + std::string(kOpf));
    // The document's empty title reads as "-"; the same "-" in the library is still written.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.title = "-"; }),
              document("    <dc:title> </dc:title>\n"
                       "    <dc:title xmlns:dc=\"http://purl.org/dc/elements/1.1/\">-</dc:title>\n",
                       true, " " + std::string(kOpf)));
}

TEST(OpfRewrite, TitleTextIsEscapedAndControlCharactersDropped) {
    // Carriage return, form feed and U+0085 (the bytes C2 85) disappear from both ends, while the
    // tab inside the title stays.
    const std::string text = document("    <dc:title>A</dc:title>\n");
    EXPECT_EQ(
        rewritten(text,
                  [](Metadata& m) { m.title = "\r\f\xC2\x85Tom & Jerry's\tshow\r\f\xC2\x85"; }),
        document("    <dc:title>Tom &amp; Jerry&apos;s\tshow</dc:title>\n"));
    // The literal is split after \x85 and \x7F because the letters "d" and "e" are hex digits and
    // would extend the escapes. Of the control characters used here, the line feed alone is kept.
    EXPECT_EQ(escape_text("a\rb\fc\xC2\x85"
                          "d\x7F"
                          "e\n<>\"'&"),
              "abcde\n&lt;&gt;&quot;&apos;&amp;");
}

TEST(OpfRewrite, AuthorsReuseTheMarkupOfThoseWhoStay) {
    const std::string text = document(
        "    <dc:creator id=\"b\" opf:file-as=\"Brook, B\">B</dc:creator>\n"
        "    <meta refines=\"#b\" property=\"role\">aut</meta>\n"
        "    <dc:creator id=\"c\">C</dc:creator>\n"
        "    <meta refines=\"#c\" property=\"file-as\">Sea, C</meta>\n"
        "    <dc:creator opf:role=\"edt\">Ed</dc:creator>\n");
    // B stays an author, so its element keeps its id, file-as and role meta and moves behind the
    // new A. C leaves and takes its refining meta along. The creator with role "edt" is not an
    // author and is not touched.
    EXPECT_EQ(rewritten(text,
                        [](Metadata& m) {
                            m.authors = {"A", "B"};
                        }),
              document("    <dc:creator>A</dc:creator>\n"
                       "    <dc:creator id=\"b\" opf:file-as=\"Brook, B\">B</dc:creator>\n"
                       "    <meta refines=\"#b\" property=\"role\">aut</meta>\n"
                       "    <dc:creator opf:role=\"edt\">Ed</dc:creator>\n"));
}

TEST(OpfRewrite, EditorsOnlyAreAllReplaced) {
    const std::string text = document(
        "    <dc:creator opf:role=\"edt\">Ed One</dc:creator>\n"
        "    <dc:creator opf:role=\"trl\">Tra Two</dc:creator>\n");
    // With no creator that counts as an author, both existing creators give way to the new one,
    // whatever their roles.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.authors = {"Ada"}; }),
              document("    <dc:creator>Ada</dc:creator>\n"));
}

TEST(OpfRewrite, NewAuthorsOfAnEpub2PackageCarryTheirRole) {
    // Neither package nor metadata declares opf here; dc is declared.
    const std::string text =
        document("    <dc:title>T</dc:title>\n", false, " " + std::string(kDc));
    // In an EPUB 2 package the role is written as an opf:role attribute, and the element declares
    // opf itself because nothing around it does. EPUB 3 authors, as in the tests above, are
    // written without a role.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.authors = {"Ada"}; }),
              document("    <dc:title>T</dc:title>\n"
                       "    <dc:creator xmlns:opf=\"http://www.idpf.org/2007/opf\" "
                       "opf:role=\"aut\">Ada</dc:creator>\n",
                       false, " " + std::string(kDc)));
    // Here opf is declared on metadata, so the new creators use the prefix without repeating the
    // declaration.
    const std::string declared = document("    <dc:title>T</dc:title>\n", false);
    EXPECT_EQ(rewritten(declared,
                        [](Metadata& m) {
                            m.authors = {"Ada", "Bo"};
                        }),
              document("    <dc:title>T</dc:title>\n"
                       "    <dc:creator opf:role=\"aut\">Ada</dc:creator>\n"
                       "    <dc:creator opf:role=\"aut\">Bo</dc:creator>\n",
                       false));
}

TEST(OpfRewrite, Language) {
    // Rows with nullptr hold values that already match or cannot be normalised; neither kind may
    // touch the document or cause an error. A three-letter code with a two-letter equivalent is
    // shortened, so "eng-GB" becomes "en-gb" and "ger" becomes "de".
    const struct {
        const char* old_language;
        const char* new_language;
        const char* expected;  // the language line afterwards; nullptr: the document is unchanged
    } cases[] = {
        {"en-us", "en_US", nullptr},
        {"de", "en_US", "    <dc:language>en-us</dc:language>\n"},
        {"de", "eng-GB", "    <dc:language>en-gb</dc:language>\n"},
        {"de", "Portuguese", nullptr},
        {"de", "e", nullptr},
        {"de", "en-toolongsubtag", nullptr},
        {"de", "en-", nullptr},
        {"de", "  ", nullptr},  // cleared in the library
        {"Deutsch", "ger", "    <dc:language>de</dc:language>\n"},
        {"de", "zh-Hant-TW", "    <dc:language>zh-hant-tw</dc:language>\n"},
    };
    for (const auto& c : cases) {
        // Two language elements show which one is rewritten: the second changes and the first
        // stays as it is.
        const std::string text = document("    <dc:language>xx</dc:language>\n    <dc:language>" +
                                          std::string(c.old_language) + "</dc:language>\n");
        const auto result = rewritten(text, [&](Metadata& m) { m.language = c.new_language; });
        const std::string expected =
            c.expected ? document("    <dc:language>xx</dc:language>\n" + std::string(c.expected))
                       : text;
        EXPECT_EQ(result, expected) << c.old_language << " -> " << c.new_language;
    }
    // Without a language element a new one is added, and it holds the normalised code: "pol" is
    // written as "pl".
    EXPECT_EQ(rewritten(document(""), [](Metadata& m) { m.language = "pol"; }),
              document("    <dc:language>pl</dc:language>\n"));
}

TEST(OpfRewrite, PublisherDescriptionAndTags) {
    const std::string text = document(
        "    <dc:publisher>One</dc:publisher>\n"
        "    <dc:subject>a</dc:subject>\n"
        "    <dc:publisher>Two</dc:publisher>\n"
        "    <dc:subject>b</dc:subject>\n"
        "    <dc:description>Old</dc:description>\n");
    // Clearing the publisher removes both publisher elements, unlike a cleared language or date,
    // which leaves the document alone. The new subjects gather where the first old one stood. HTML
    // in the description is stored as escaped text.
    EXPECT_EQ(rewritten(text,
                        [](Metadata& m) {
                            m.publisher.reset();
                            m.tags = {"x", "y <z>"};
                            m.description = "<p>New</p>";
                        }),
              document("    <dc:subject>x</dc:subject>\n"
                       "    <dc:subject>y &lt;z&gt;</dc:subject>\n"
                       "    <dc:description>&lt;p&gt;New&lt;/p&gt;</dc:description>\n"));
}

TEST(OpfRewrite, PublicationDate) {
    const std::string text = document(
        "    <dc:date>someday</dc:date>\n"
        "    <dc:date opf:event=\"publication\">2001-05-03T00:00:00Z</dc:date>\n");
    // The unreadable first date is left in place. The second is replaced by a plain element, so
    // its event attribute and time are gone.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.published = "1999-12"; }),
              document("    <dc:date>someday</dc:date>\n"
                       "    <dc:date>1999-12</dc:date>\n"));
    // The same day in the library, and a date cleared in the library, change nothing.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.published = "2001-05-03"; }), text);
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.published.reset(); }), text);
    EXPECT_EQ(rewritten(document(""), [](Metadata& m) { m.published = "1965"; }),
              document("    <dc:date>1965</dc:date>\n"));
}

TEST(OpfRewrite, SeriesOfAnEpub3PackageInBothForms) {
    // The text already holds the base id in quotes, so the collection gets the next one.
    const std::string text = document(
        "    <dc:title id=\"lekta-series\">T</dc:title>\n"
        "    <meta name=\"calibre:series\" content=\"Old\"/>\n"
        "    <meta property=\"belongs-to-collection\" id=\"s1\">Old</meta>\n"
        "    <meta refines=\"#s1\" property=\"collection-type\">series</meta>\n"
        "    <meta refines=\"#s1\" property=\"group-position\">1</meta>\n"
        "    <meta property=\"belongs-to-collection\" id=\"box\">Box</meta>\n"
        "    <meta refines=\"#box\" property=\"collection-type\">set</meta>\n");
    // The calibre form is rewritten where it stood and gains a position line. The old collection
    // "s1" is replaced together with its refining metas, which then point to the new id. The
    // collection "box" is of type "set" and is therefore not taken for the series.
    EXPECT_EQ(
        rewritten(text,
                  [](Metadata& m) {
                      m.series = "Saltmarsh";
                      m.series_index = 2;
                  }),
        document(
            "    <dc:title id=\"lekta-series\">T</dc:title>\n"
            "    <meta name=\"calibre:series\" content=\"Saltmarsh\"/>\n"
            "    <meta name=\"calibre:series_index\" content=\"2\"/>\n"
            "    <meta property=\"belongs-to-collection\" id=\"lekta-series-2\">Saltmarsh</meta>\n"
            "    <meta refines=\"#lekta-series-2\" property=\"collection-type\">series</meta>\n"
            "    <meta refines=\"#lekta-series-2\" property=\"group-position\">2</meta>\n"
            "    <meta property=\"belongs-to-collection\" id=\"box\">Box</meta>\n"
            "    <meta refines=\"#box\" property=\"collection-type\">set</meta>\n"));
    // No series in the library: every series form goes, the set stays.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.series.reset(); }),
              document("    <dc:title id=\"lekta-series\">T</dc:title>\n"
                       "    <meta property=\"belongs-to-collection\" id=\"box\">Box</meta>\n"
                       "    <meta refines=\"#box\" property=\"collection-type\">set</meta>\n"));
}

TEST(OpfRewrite, SeriesOfAnEpub2PackageWithAPrefixGoesToTheEnd) {
    // The new metas take over the "opf:" prefix of the metadata element and the indentation of the
    // title line. This is EPUB 2, so the series is written in the calibre form without a
    // collection.
    const std::string text = "<package version=\"2.0\"><opf:metadata " + std::string(kDc) +
                             ">\n    <dc:title>T</dc:title>\n  </opf:metadata></package>";
    EXPECT_EQ(rewritten(text,
                        [](Metadata& m) {
                            // The ampersand must be escaped in the attribute value too, not just
                            // in element text.
                            m.series = "S & S";
                            m.series_index = 2.5;
                        }),
              "<package version=\"2.0\"><opf:metadata " + std::string(kDc) +
                  ">\n    <dc:title>T</dc:title>\n"
                  "    <opf:meta name=\"calibre:series\" content=\"S &amp; S\"/>\n"
                  "    <opf:meta name=\"calibre:series_index\" content=\"2.5\"/>\n  "
                  "</opf:metadata></package>");
}

TEST(OpfRewrite, SeriesPositionAlone) {
    const std::string text = document(
        "    <meta name=\"calibre:series\" content=\"S\"/>\n"
        "    <meta name=\"calibre:series_index\" content=\"3\"/>\n",
        false);
    // Positions are compared as numbers, so setting 3.0 leaves the stored "3" alone.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.series_index = 3.0; }), text);
    // Clearing the position drops its own line and keeps the series name.
    EXPECT_EQ(rewritten(text, [](Metadata& m) { m.series_index.reset(); }),
              document("    <meta name=\"calibre:series\" content=\"S\"/>\n", false));
    // Positions are written as the shortest plain decimal: no trailing ".0", and no exponent even
    // for 1e21. Negative zero keeps its sign.
    EXPECT_EQ(position_text(3), "3");
    EXPECT_EQ(position_text(2.5), "2.5");
    EXPECT_EQ(position_text(-0.0), "-0");
    EXPECT_EQ(position_text(1e21), "1000000000000000000000");
    EXPECT_EQ(position_text(0.1), "0.1");
}

TEST(OpfRewrite, IdentifiersAreOnlyAdded) {
    const std::string text = document(
        "    <dc:identifier>978-0-306-40615-7</dc:identifier>\n"
        "    <dc:identifier>urn:uuid:ABC-1</dc:identifier>\n");
    // The first two match existing identifiers once hyphens and letter case are ignored, so
    // nothing is added for them. The third is new and is written in compact form as urn:isbn. The
    // fourth has no colon after "isbn" and is stored as it stands. The fifth repeats the third,
    // and the blank one is skipped.
    EXPECT_EQ(rewritten(text,
                        [](Metadata& m) {
                            m.identifiers = {"isbn:9780306406157",       "URN:UUID:abc-1",
                                             " isbn:978 1 4028 9462 6 ", "isbn9781402894626",
                                             "ISBN:978-1-4028-9462-6",   "  "};
                        }),
              document("    <dc:identifier>978-0-306-40615-7</dc:identifier>\n"
                       "    <dc:identifier>urn:uuid:ABC-1</dc:identifier>\n"
                       "    <dc:identifier>urn:isbn:9781402894626</dc:identifier>\n"
                       "    <dc:identifier>isbn9781402894626</dc:identifier>\n"));
    // The key is what identifiers are compared by. An ISBN loses its prefixes, so a bare number
    // and a urn:isbn form meet at the same key, while another scheme such as uuid stays part of
    // it.
    EXPECT_EQ(identifier_key(" URN:ISBN:978-0 306 "), "9780306");
    EXPECT_EQ(identifier_key("urn:uuid:AB"), "uuid:ab");
    EXPECT_EQ(compact_identifier("a - b"), "ab");
}

TEST(OpfRewrite, NewElementsComeInStepOrder) {
    const std::string text = document("    <dc:title>T</dc:title>\n");
    // The elements must follow the order in which the rewrite handles the fields, with the series
    // between date and identifier. The series has no position here, so neither a
    // calibre:series_index nor a group-position line may appear.
    EXPECT_EQ(
        rewritten(text,
                  [](Metadata& m) {
                      m.authors = {"A"};
                      m.language = "fr";
                      m.publisher = "P";
                      m.description = "D";
                      m.tags = {"G"};
                      m.published = "2020";
                      m.series = "S";
                      m.identifiers = {"X"};
                  }),
        document("    <dc:title>T</dc:title>\n"
                 "    <dc:creator>A</dc:creator>\n"
                 "    <dc:language>fr</dc:language>\n"
                 "    <dc:publisher>P</dc:publisher>\n"
                 "    <dc:description>D</dc:description>\n"
                 "    <dc:subject>G</dc:subject>\n"
                 "    <dc:date>2020</dc:date>\n"
                 "    <meta name=\"calibre:series\" content=\"S\"/>\n"
                 "    <meta property=\"belongs-to-collection\" id=\"lekta-series\">S</meta>\n"
                 "    <meta refines=\"#lekta-series\" property=\"collection-type\">series</meta>\n"
                 "    <dc:identifier>X</dc:identifier>\n"));
}

TEST(OpfRewrite, MetadataThatCannotBeStoredStopsTheRewrite) {
    const std::string text = document("    <dc:title>T</dc:title>\n");
    // These values stop the rewrite with an error, in contrast to an unusable language, which is
    // ignored. A title of blanks counts as empty after trimming.
    const struct {
        std::function<void(Metadata&)> change;
        const char* message;
    } cases[] = {
        {[](Metadata& m) { m.title = " \t"; }, "Title cannot be empty"},
        {[](Metadata& m) {
             m.series = "S";
             m.series_index = -1;
         },
         "Series position must be a finite, non-negative number"},
        {[](Metadata& m) { m.published = "May 1965"; },
         "Publication date must look like 1965, 1965-08 or 1965-08-01"},
    };
    for (const auto& c : cases) {
        // The text is known to be well formed, so both results are dereferenced without a check.
        // The rewritten helper cannot serve here because it expects the write to succeed.
        auto metadata = *parse_opf_metadata(text);
        c.change(metadata);
        auto edit = *scan_opf(text);
        const auto written = write_opf_metadata(edit, metadata);
        ASSERT_FALSE(written.has_value()) << c.message;
        // Compares the whole error, so its kind has to be right as well as its message.
        EXPECT_EQ(written.error(), CoreError::invalid(c.message));
    }
}

TEST(OpfRewrite, LanguageNormalisation) {
    // Spaces are trimmed, letters lowered and the underscore turned into a hyphen.
    EXPECT_EQ(normalize_language(" EN_us "), "en-us");
    EXPECT_EQ(normalize_language("fre"), "fr");
    // Unlike "fre", "haw" has no two-letter code and stays as it is.
    EXPECT_EQ(normalize_language("haw"), "haw");
    EXPECT_EQ(normalize_language("en-1234567"), "en-1234567");
    // No value comes back for an empty subtag, a digit in the main code or a letter outside ASCII,
    // and the rewrite then leaves the document's language alone.
    EXPECT_EQ(normalize_language("en--us"), std::nullopt);
    EXPECT_EQ(normalize_language("e1"), std::nullopt);
    EXPECT_EQ(normalize_language("ñu"), std::nullopt);
}

}  // namespace
}  // namespace lekta
