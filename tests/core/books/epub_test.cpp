/*
 * Checks how book details, the package document's path and the cover entry are got out of an EPUB.
 * The path found in container.xml leads to the package document, whose text then yields the
 * metadata and, together with the archive and that path, the cover. Most tests feed small XML
 * fragments through opf and parsed or pack them into temporary archives. The last ones read real
 * books and compare the metadata with what calibre's ebook-meta prints, so that command has to be
 * installed.
 */
#include "core/books/epub.hpp"

#include "scoped_env.hpp"
#include "temp_folder.hpp"
#include "zip_builder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace lekta {
namespace {

const std::filesystem::path kBooks = LEKTA_FIXTURES_DIR;

// Puts the two fragments into a package document unescaped, so a case can hold entities or broken
// markup on purpose. The raw string starts right at the XML declaration because nothing, not even
// a line break, may stand before it. Both the dc and opf prefixes are declared for the fragments.
std::string opf(std::string metadata, std::string manifest = "") {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uid">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
)" + metadata + R"(
  </metadata>
  <manifest>
)" + manifest + R"(
  </manifest>
</package>
)";
}

// For fragments that must be readable: a failure is thrown, which googletest reports as a failed
// test along with the message. Tests that expect a failure call parse_opf_metadata themselves.
Metadata parsed(const std::string& metadata) {
    const auto result = parse_opf_metadata(opf(metadata));
    if (!result) throw std::runtime_error(core_error_display(result.error()));
    return *result;
}

// Blank values are passed over in each field, but repeats are settled differently. The first title
// is kept, while for language and description the last one wins. The date skips "unknown", takes
// the day from 2001-05-07T00:00:00Z and is not replaced by the later 1999. Subjects keep their
// duplicates.
TEST(EpubMetadata, TextFields) {
    const auto m = parsed(R"(
    <dc:title>  </dc:title>
    <dc:title>First</dc:title>
    <dc:title>Second</dc:title>
    <dc:language>de</dc:language>
    <dc:language>en-GB</dc:language>
    <dc:language> </dc:language>
    <dc:publisher>Heron &amp; Finch</dc:publisher>
    <dc:description>Plain</dc:description>
    <dc:description>&lt;p&gt;Hi&lt;/p&gt;</dc:description>
    <dc:identifier opf:scheme="ISBN">urn:isbn:9780306406157</dc:identifier>
    <dc:identifier>  </dc:identifier>
    <dc:identifier>uuid<!-- split -->-1</dc:identifier>
    <dc:subject>Sea</dc:subject>
    <dc:subject>Sea</dc:subject>
    <dc:date>unknown</dc:date>
    <dc:date>2001-05-07T00:00:00Z</dc:date>
    <dc:date>1999</dc:date>)");
    EXPECT_EQ(m.title, "First");
    EXPECT_EQ(m.language, "en-GB");
    EXPECT_EQ(m.publisher, "Heron & Finch");
    EXPECT_EQ(m.description, "<p>Hi</p>");
    // Every piece of text becomes an identifier of its own, so the XML comment inside the third
    // element splits it into "uuid" and "-1".
    EXPECT_EQ(m.identifiers, (std::vector<std::string>{"urn:isbn:9780306406157", "uuid", "-1"}));
    EXPECT_EQ(m.tags, (std::vector<std::string>{"Sea", "Sea"}));
    EXPECT_EQ(m.published, "2001-05-07");
    EXPECT_TRUE(m.authors.empty());
    EXPECT_FALSE(m.series);
}

// XML itself defines just amp, lt, gt, quot and apos, so nbsp counts as undeclared here. Its place
// matters: within metadata it fails the whole read, while the second document has it outside
// metadata and is read normally.
TEST(EpubMetadata, OnlyTextDirectlyAfterAStartTagAndInsideMetadataCounts) {
    const auto m = parse_opf_metadata(R"(<package><dc:title>Outside</dc:title><metadata>
      <dc:title>A<i>b</i>C</dc:title><dc:subject><![CDATA[hidden]]></dc:subject>
      <dc:publisher>P &nbsp;</dc:publisher></metadata></package>)");
    // The undeclared entity fails the read even inside an ignored element.
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind, CoreError::Kind::Xml);

    const auto ok = parse_opf_metadata(R"(<package><dc:title>Outside &nbsp;</dc:title><metadata>
      <dc:title>A<i>b</i>C</dc:title><dc:subject><![CDATA[hidden]]></dc:subject></metadata></package>)");
    ASSERT_TRUE(ok) << core_error_display(ok.error());
    // The title stops at the nested tag: "b" follows the start tag of an element that is not a
    // title, and "C" follows an end tag.
    EXPECT_EQ(ok->title, "A");
    EXPECT_TRUE(ok->tags.empty());
    // CDATA is not taken as text, so the title stays empty, and a missing title is no error.
    EXPECT_EQ(parsed("<dc:title><![CDATA[Only CDATA]]></dc:title>").title, "");
}

TEST(EpubMetadata, OnlyTheFirstTenThousandElementsOfMetadataAreRead) {
    std::string text = "<package><metadata><dc:title>T</dc:title>";
    // Starts at 1 because the title already uses one of the 10000 places. Subjects s1 to s9999
    // fill the rest, which makes "beyond" element 10001.
    for (int i = 1; i < 10000; ++i) text += "<dc:subject>s" + std::to_string(i) + "</dc:subject>";
    text += "<dc:subject>beyond</dc:subject><dc:publisher>P</dc:publisher><meta name=\"calibre:series\" "
            "content=\"S\"/></metadata></package>";
    const auto m = parse_opf_metadata(text);
    // Going over the limit is not an error: what was read up to there is returned, and the
    // publisher and series behind it stay unset.
    ASSERT_TRUE(m) << core_error_display(m.error());
    EXPECT_EQ(m->title, "T");
    EXPECT_EQ(m->tags.size(), 9999u);
    EXPECT_EQ(m->tags.back(), "s9999");
    EXPECT_FALSE(m->publisher);
    EXPECT_FALSE(m->series);
}

TEST(EpubMetadata, RefinementsAreFoundForManyCreators) {
    std::string text = "<package><metadata><dc:title>T</dc:title>";
    // Even numbers become authors and odd ones illustrators, so 1500 of the 3000 remain, from A0
    // to A2998. With two elements each, plus the title and the last refinement, the document has
    // 6002 elements and stays under the limit of 10000.
    for (int i = 0; i < 3000; ++i) {
        text += "<dc:creator id=\"c" + std::to_string(i) + "\">A" + std::to_string(i) + "</dc:creator>";
        text += "<meta refines=\"#c" + std::to_string(i) + "\" property=\"role\">" + (i % 2 ? "ill" : "aut") +
                "</meta>";
    }
    // A later refinement of the same creator and property does not count.
    text += "<meta refines=\"#c0\" property=\"role\">ill</meta></metadata></package>";
    const auto m = parse_opf_metadata(text);
    ASSERT_TRUE(m) << core_error_display(m.error());
    ASSERT_EQ(m->authors.size(), 1500u);
    EXPECT_EQ(m->authors.front(), "A0");
    EXPECT_EQ(m->authors.back(), "A2998");
}

// Creators with the role aut or with no role are the authors. Only if there are none, as with ill
// and edt in the second case, is every creator listed. Roles are compared without regard to case,
// and names are trimmed.
TEST(EpubMetadata, Authors) {
    // In the third case "##c2" still reaches c2: were the second # kept, Other would have no role
    // and be listed too. When one element carries both role and opf:role, the prefix is ignored
    // and the later attribute counts. Of two refinements of one creator, the first counts, so
    // First stays an illustrator.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {R"(<dc:creator opf:role="ill">Ill</dc:creator><dc:creator>Plain</dc:creator>)", {"Plain"}},
        {R"(<dc:creator opf:role="ill">Ill</dc:creator><dc:creator role="edt">Ed</dc:creator>)", {"Ill", "Ed"}},
        {R"(<dc:creator id="c1">Refined</dc:creator><dc:creator id="c2">Other</dc:creator>
            <meta refines="#c1" property="role" scheme="marc:relators">aut</meta>
            <meta refines="##c2" property="role">ill</meta>)",
         {"Refined"}},
        {R"(<dc:creator opf:role="AUT">Caps</dc:creator><dc:creator opf:role="trl">T</dc:creator>)", {"Caps"}},
        // An attribute role wins over a refinement.
        {R"(<dc:creator id="a" opf:role="ill">Attr</dc:creator><dc:creator>B</dc:creator>
            <meta refines="#a" property="role">aut</meta>)",
         {"B"}},
        {R"(<dc:creator id="a">First</dc:creator><meta refines="#a" property="role">ill</meta>
            <meta refines="#a" property="role">aut</meta><dc:creator>Second</dc:creator>)",
         {"Second"}},
        {R"(<dc:creator>  Spaced Name  </dc:creator>)", {"Spaced Name"}},
        {R"(<dc:creator role="aut" opf:role="ill">Later wins</dc:creator><dc:creator>X</dc:creator>)", {"X"}},
        {"", {}},
    };
    for (const auto& [xml, authors] : cases) {
        EXPECT_EQ(parsed(xml).authors, authors) << xml;
    }
}

// A series can come from calibre's own metas or from a belongs-to-collection meta, and calibre's
// win when both are present. A collection refined as "set" is skipped, while one without any type
// is accepted. Its number comes from the group-position that refines the same id, so a collection
// without an id gets none, even if a bare "#" refinement exists.
TEST(EpubMetadata, Series) {
    struct Case {
        std::string xml;
        std::optional<std::string> series;
        std::optional<double> index;
    };
    // An index has to be a finite decimal number that is not below zero, with blanks around it
    // allowed. So " 1.5e0 " gives 1.5 and "+3" gives 3, while "-1", "inf", "0x10" and the
    // overflowing "1e400" leave it unset; "1e-400" is too small for a double and becomes 0. A
    // refused index does not cost the book its series, but an index without a series is dropped. A
    // later blank calibre:series clears an earlier one.
    const std::vector<Case> cases{
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content="2"/>
            <meta property="belongs-to-collection" id="c">Other</meta>)",
         "Saga", 2.0},
        {R"(<meta name="calibre:series" content=" Saga "/><meta name="calibre:series_index" content="-1"/>)", "Saga",
         std::nullopt},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content="abc"/>)", "Saga",
         std::nullopt},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content="inf"/>)", "Saga",
         std::nullopt},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content=" 1.5e0 "/>)",
         "Saga", 1.5},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content="-0"/>)", "Saga",
         0.0},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content="+3"/>)", "Saga",
         3.0},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content="1e-400"/>)",
         "Saga", 0.0},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content="1e400"/>)", "Saga",
         std::nullopt},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series_index" content="0x10"/>)", "Saga",
         std::nullopt},
        {R"(<meta name="calibre:series_index" content="2"/>)", std::nullopt, std::nullopt},
        {R"(<meta name="calibre:series" content="Saga"/><meta name="calibre:series" content="  "/>)", std::nullopt,
         std::nullopt},
        // Written with start and end tags, calibre's metas set nothing.
        {R"(<meta name="calibre:series" content="Saga"></meta>)", std::nullopt, std::nullopt},
        {R"(<meta property="belongs-to-collection" id="b">Box</meta>
            <meta refines="#b" property="collection-type">set</meta>
            <meta property="belongs-to-collection" id="s">Saga</meta>
            <meta refines="#s" property="collection-type">series</meta>
            <meta refines="#s" property="group-position"> 3 </meta>)",
         "Saga", 3.0},
        {R"(<meta property="belongs-to-collection" id="s">Plain</meta>)", "Plain", std::nullopt},
        {R"(<meta property="belongs-to-collection">No id</meta><meta refines="#" property="group-position">4</meta>)",
         "No id", std::nullopt},
        {R"(<meta property="belongs-to-collection" id="b">Box</meta>
            <meta refines="#b" property="collection-type">set</meta>)",
         std::nullopt, std::nullopt},
        {R"(<meta property="belongs-to-collection" id="s">Saga</meta>
            <meta refines="#s" property="group-position">two</meta>)",
         "Saga", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto m = parsed(c.xml);
        EXPECT_EQ(m.series, c.series) << c.xml;
        // Exact comparison is fine here, as each expected index has an exact double value. Since
        // -0.0 equals 0.0, the "-0" case does not tell which sign comes back.
        EXPECT_EQ(m.series_index, c.index) << c.xml;
    }
}

TEST(EpubMetadata, FaultsOfThePackageDocument) {
    // In turn: an end tag with the wrong name, an undeclared entity, an element still open when
    // its parent ends, and a quote that is never closed and so swallows the rest of the input.
    for (const std::string& bad : {opf("<dc:title>T</dc:titel>"), opf("<dc:description>a&nbsp;b</dc:description>"),
                                  std::string("<package><metadata><dc:title>T</metadata></package>"),
                                  std::string("<package><metadata><dc:title x='1>T</dc:title></metadata>")}) {
        const auto m = parse_opf_metadata(bad);
        ASSERT_FALSE(m) << bad;
        EXPECT_EQ(m.error().kind, CoreError::Kind::Xml) << bad;
        EXPECT_TRUE(core_error_display(m.error()).starts_with("xml error: ")) << bad;
    }
    // Attribute faults stay local, and an undecodable attribute value is taken as written.
    const auto m = parsed(R"(<dc:creator id="a" id="b" opf:role=ill>A</dc:creator>
        <meta property="belongs-to-collection" id="x&bad;y">S</meta>
        <meta refines="#x&bad;y" property="group-position">5</meta>)");
    EXPECT_EQ(m.authors, std::vector<std::string>{"A"});
    EXPECT_EQ(m.series, "S");
    EXPECT_EQ(m.series_index, 5.0);
}

TEST(EpubContainer, FindsThePackageDocumentPath) {
    testing::TempFolder temp;
    // Packs the given XML as container.xml and reads the path back. Each call writes the same
    // book.epub again, so a case sees only its own container, and the archive is closed when the
    // lambda returns.
    const auto container = [&](const std::string& body) {
        const auto path = temp / "book.epub";
        testing::write_zip(path, {{"META-INF/container.xml", body}});
        auto archive = ZipArchive::open(path);
        if (!archive) throw std::runtime_error("open");
        return read_opf_path(*archive);
    };
    // A rootfile without a full-path is passed over, and so is an unquoted value when a proper one
    // follows in the same element. The first usable rootfile wins. The path is returned undecoded,
    // with &amp; left as it stands.
    const std::vector<std::pair<std::string, std::string>> good{
        {R"(<container><rootfiles><rootfile media-type="x"/><rootfile full-path="OEBPS/content.opf"/></rootfiles></container>)",
         "OEBPS/content.opf"},
        {R"(<container><rootfile full-path="a&amp;b.opf"/></container>)", "a&amp;b.opf"},
        {R"(<container><rootfile full-path=bad full-path="ok.opf"/></container>)", "ok.opf"},
        {R"(<container><rootfile full-path="first.opf"></rootfile><rootfile full-path="second.opf"/></container>)",
         "first.opf"},
    };
    for (const auto& [body, path] : good) {
        const auto result = container(body);
        ASSERT_TRUE(result) << body << ": " << core_error_display(result.error());
        EXPECT_EQ(*result, path);
    }
    // Names must match without a prefix here, so c:rootfile and opf:full-path do not count. Broken
    // markup ahead of the rootfile is reported as an XML error and not as a missing rootfile.
    const std::vector<std::pair<std::string, std::string>> bad{
        {R"(<container><c:rootfile full-path="a.opf"/></container>)", "no rootfile in container.xml"},
        {R"(<container><rootfile opf:full-path="a.opf"/></container>)", "no rootfile in container.xml"},
        {R"(<container></container>)", "no rootfile in container.xml"},
        {R"(<container><x></y><rootfile full-path="a.opf"/></container>)", "xml error: "},
    };
    for (const auto& [body, display] : bad) {
        const auto result = container(body);
        ASSERT_FALSE(result) << body;
        EXPECT_TRUE(core_error_display(result.error()).starts_with(display)) << core_error_display(result.error());
    }
    // An archive without container.xml fails at the entry lookup, before any XML is read, so the
    // message is the archive's.
    testing::write_zip(temp / "none.epub", {{"mimetype", "application/epub+zip"}});
    const auto archive = ZipArchive::open(temp / "none.epub");
    ASSERT_TRUE(archive);
    EXPECT_EQ(core_error_display(read_opf_path(*archive).error()),
              "archive error: specified file not found in archive");
}

TEST(EpubReading, ReadEpubMetadataErrors) {
    testing::TempFolder temp;
    // The entry is stored as a&b.opf, but the container's path keeps its &amp; and is looked up
    // like that, so it is not found.
    testing::write_zip(temp / "amp.epub", {{"META-INF/container.xml", R"(<c><rootfile full-path="a&amp;b.opf"/></c>)"},
                                           {"a&b.opf", opf("<dc:title>T</dc:title>")}});
    // A lone E9 byte is an accented letter in Latin-1 but an incomplete sequence in UTF-8. The
    // package document is then refused as text and gives an io error, not an xml error.
    testing::write_zip(temp / "latin1.epub", {{"META-INF/container.xml", R"(<c><rootfile full-path="c.opf"/></c>)"},
                                              {"c.opf", "<package><metadata><dc:title>\xE9</dc:title></metadata></package>"}});
    const std::vector<std::pair<std::filesystem::path, std::string>> cases{
        {temp / "missing.epub", "io error: No such file or directory (os error 2)"},
        {kBooks / "not-a-zip.epub", "archive error: "},
        {temp / "amp.epub", "archive error: specified file not found in archive"},
        {temp / "latin1.epub", "io error: stream did not contain valid UTF-8"},
    };
    for (const auto& [path, display] : cases) {
        const auto result = read_epub_metadata(path);
        ASSERT_FALSE(result) << path;
        EXPECT_TRUE(core_error_display(result.error()).starts_with(display))
            << path << ": " << core_error_display(result.error());
    }
}

// The href is joined to the folder of the package document, giving one path with its escapes kept
// and one with them decoded. Empty and "." segments vanish, and ".." removes a segment but cannot
// climb above the archive's root. A leading slash does not lead back to the root: /abs.png under
// A/B/content.opf becomes A/B/abs.png. Fragment and query characters remain part of the name.
TEST(EpubCover, ResolvesHrefsAgainstThePackageFolder) {
    struct Case {
        std::string opf_path, href, normalized, decoded;
    };
    // Only a % followed by two hex digits is decoded. In a%2x%%41%4 that is just %41, which
    // becomes A, giving a%2x%A%4. Decoded bytes that are not valid UTF-8, such as FF, become the
    // replacement character EF BF BD, while C3 A9 is valid and stays.
    const std::vector<Case> cases{
        {"OEBPS/content.opf", "../Images/c.jpg", "Images/c.jpg", "Images/c.jpg"},
        {"OEBPS/content.opf", "images/my%20cover.jpg", "OEBPS/images/my%20cover.jpg", "OEBPS/images/my cover.jpg"},
        {"OEBPS/content.opf", "a%2x%%41%4", "OEBPS/a%2x%%41%4", "OEBPS/a%2x%A%4"},
        {"content.opf", "cover.jpg", "cover.jpg", "cover.jpg"},
        {"content.opf", "../../x/./y//z.png", "x/y/z.png", "x/y/z.png"},
        {"A/B/content.opf", "/abs.png", "A/B/abs.png", "A/B/abs.png"},
        {"A/content.opf", "c.jpg#frag?q", "A/c.jpg#frag?q", "A/c.jpg#frag?q"},
        {"A/content.opf", "%C3%A9%FF.jpg", "A/%C3%A9%FF.jpg", "A/\xC3\xA9\xEF\xBF\xBD.jpg"},
    };
    for (const auto& c : cases) {
        const auto resolved = resolve_opf_href(c.opf_path, c.href);
        EXPECT_EQ(resolved.normalized, c.normalized) << c.href;
        EXPECT_EQ(resolved.decoded, c.decoded) << c.href;
    }
}

// A cover is declared either by a manifest item whose properties include the word cover-image or
// by a cover meta that names an item's id. Having no declaration, or a meta whose id is not in the
// manifest, simply means no cover. A declared item whose file is not in the archive is an error.
TEST(EpubCover, FindsTheDeclaredCoverEntry) {
    struct Case {
        std::string metadata, manifest;
        std::vector<std::string> entries;
        std::optional<std::string> cover;  // nullopt: no cover
        std::string error;                 // non-empty: the expected error display
    };
    // With two cover metas the later one wins, prefixed or not, so img0 gives a.jpg. The path with
    // its escapes kept is tried before the decoded one, which decides the case where both
    // my%20cover.jpg and my cover.jpg exist. Entities in an href are not decoded, and case has to
    // match, so c&amp;d.jpg and Missing.JPG are not found.
    const std::vector<Case> cases{
        {"", R"(<item id="x" href="nav.xhtml" properties="nav"/><item id="c" href="img/c.jpg" properties="nav cover-image"/>)",
         {"OEBPS/img/c.jpg"}, "OEBPS/img/c.jpg", ""},
        {R"(<meta name="cover" content="img1"/>)",
         R"(<item id="img0" href="a.jpg"/><item id="img1" href="../Images/c.jpg" media-type="image/jpeg"/>)",
         {"Images/c.jpg"}, "Images/c.jpg", ""},
        {R"(<meta name="cover" content="img1"/><opf:meta name="cover" content="img0"/>)",
         R"(<item id="img0" href="a.jpg"/><item id="img1" href="b.jpg"/>)", {"OEBPS/a.jpg", "OEBPS/b.jpg"},
         "OEBPS/a.jpg", ""},
        {R"(<meta name="cover" content="nothing"/>)", R"(<item id="img0" href="a.jpg"/>)", {"OEBPS/a.jpg"},
         std::nullopt, ""},
        {R"(<meta name="cover" content="img0"/>)", "", {}, std::nullopt, ""},
        {"", R"(<item id="c" href="images/my%20cover.jpg" properties="cover-image"/>)",
         {"OEBPS/images/my cover.jpg"}, "OEBPS/images/my cover.jpg", ""},
        {"", R"(<item id="c" href="images/my%20cover.jpg" properties="cover-image"/>)",
         {"OEBPS/images/my cover.jpg", "OEBPS/images/my%20cover.jpg"}, "OEBPS/images/my%20cover.jpg", ""},
        {"", R"(<item id="c" href="images/c&amp;d.jpg" properties="cover-image"/>)", {"OEBPS/images/c&d.jpg"},
         std::nullopt, "cover 'images/c&amp;d.jpg' is declared but missing from the EPUB"},
        {"", R"(<item id="c" href="Missing.JPG" properties="cover-image"/>)", {"OEBPS/missing.jpg"}, std::nullopt,
         "cover 'Missing.JPG' is declared but missing from the EPUB"},
        {"", R"(<item id="c" href="x.jpg" properties="cover-image"></foo>)", {"OEBPS/x.jpg"}, std::nullopt,
         "xml error: "},
    };
    testing::TempFolder temp;
    for (const auto& c : cases) {
        const auto text = opf(c.metadata, c.manifest);
        std::vector<testing::ZipEntrySpec> entries;
        // The entries hold no real picture data: what counts in these cases is whether a name is
        // present.
        for (const auto& name : c.entries) entries.push_back({name, "image"});
        const auto path = temp / "book.epub";
        testing::write_epub(path, "OEBPS/content.opf", text, entries);
        const auto archive = ZipArchive::open(path);
        ASSERT_TRUE(archive);
        const auto cover = find_epub_cover(*archive, text, "OEBPS/content.opf");
        // A non-empty error text marks a case that must fail. Otherwise the result must succeed,
        // also where the expected cover is nullopt.
        if (!c.error.empty()) {
            ASSERT_FALSE(cover) << c.manifest;
            EXPECT_TRUE(core_error_display(cover.error()).starts_with(c.error)) << core_error_display(cover.error());
        } else {
            ASSERT_TRUE(cover) << c.manifest << ": " << core_error_display(cover.error());
            EXPECT_EQ(*cover, c.cover) << c.manifest;
        }
    }
}

// What calibre's own reader says about a book: field name to value.
std::map<std::string, std::string> ebook_meta(const std::filesystem::path& book) {
    testing::TempFolder config;
    testing::ScopedEnv env;
    // calibre takes its settings folder from this variable. Pointing it to a fresh folder keeps
    // the user's own settings out of the result, and it must be set before popen, since the child
    // process inherits the environment at that moment.
    env.set("CALIBRE_CONFIG_DIRECTORY", config.path().string());
    // The quotes keep a path with spaces in one piece for the shell, and calibre's messages on
    // stderr are hidden.
    const std::string command = "ebook-meta '" + book.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // A null pipe means that the process could not be started at all. If just ebook-meta is
    // missing, the shell still starts and prints nothing to stdout, so the map comes back empty
    // and the caller's check for that reports it.
    if (!pipe) throw std::runtime_error("popen");
    std::string output;
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ::pclose(pipe);
    std::map<std::string, std::string> fields;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // Fields are printed as a padded name, " : " and the value. Cutting at the first separator
        // leaves later ones in the value, and lines without one, such as further lines of a long
        // comment, are skipped.
        const auto colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        auto key = line.substr(0, colon);
        // Removes the blanks that line up the colons, so that the fields can be looked up by plain
        // names such as "Title".
        key.erase(key.find_last_not_of(' ') + 1);
        fields[key] = line.substr(colon + 3);
    }
    return fields;
}

// Puts the separator between the parts, as in "Ada Brennan & Tomas Okafor"; an empty list gives an
// empty string. The separator depends on there already being output, so empty parts at the front
// add none.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// Each book is first held against fixed values and then against calibre, so a mistake shared by
// both readers would still show. All three books must carry the same details.
TEST(EpubReading, AgreesWithCalibreOnRealBooks) {
    for (const char* name : {"pandoc-epub2.epub", "pandoc-epub3.epub", "calibre.epub"}) {
        SCOPED_TRACE(name);
        const auto ours = read_epub_metadata(kBooks / name);
        ASSERT_TRUE(ours) << core_error_display(ours.error());
        EXPECT_EQ(ours->title, "The Salt Marsh Letters");
        EXPECT_EQ(ours->authors, (std::vector<std::string>{"Ada Brennan", "Tomas Okafor"}));
        EXPECT_EQ(ours->publisher, "Heron & Finch");
        EXPECT_EQ(ours->tags, (std::vector<std::string>{"Letters", "Coast"}));
        EXPECT_EQ(ours->series, "Tidewater");
        EXPECT_EQ(ours->series_index, 2.0);
        EXPECT_EQ(ours->published, "2019-06-14");
        EXPECT_NE(std::find(ours->identifiers.begin(), ours->identifiers.end(), "urn:isbn:9780306406157"),
                  ours->identifiers.end());

        const auto theirs = ebook_meta(kBooks / name);
        ASSERT_FALSE(theirs.empty()) << "ebook-meta printed nothing";
        // A field that calibre did not print makes at throw, which fails the test instead of
        // comparing with an empty value.
        EXPECT_EQ(theirs.at("Title"), ours->title);
        EXPECT_EQ(theirs.at("Author(s)"), joined(ours->authors, " & "));
        EXPECT_EQ(theirs.at("Publisher"), ours->publisher);
        EXPECT_EQ(theirs.at("Tags"), joined(ours->tags, ", "));
        // calibre prints the number behind the name, as "Tidewater #2". The number is written out
        // here because the index is a double that was already checked above.
        EXPECT_EQ(theirs.at("Series"), *ours->series + " #2");
        // ebook_meta keeps only the line with the separator, so this holds for a description of
        // one line.
        EXPECT_EQ(theirs.at("Comments"), ours->description);
        // calibre prints a full timestamp; its first 10 characters are the day, here 2019-06-14.
        EXPECT_EQ(theirs.at("Published").substr(0, 10), ours->published);
    }
}

// Goes through the steps in the order they depend on each other: open the archive, find the
// package document, read its text, look for the cover. The document's path is needed twice, to
// read the text and as the base for the hrefs in it.
TEST(EpubReading, CoversOfRealBooks) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"pandoc-epub2.epub", "EPUB/media/cover.jpg"},
        {"pandoc-epub3.epub", "EPUB/media/cover.jpg"},
        {"calibre.epub", "EPUB/media/cover.jpg"},
    };
    for (const auto& [book, entry] : cases) {
        const auto archive = ZipArchive::open(kBooks / book);
        ASSERT_TRUE(archive);
        const auto opf_path = read_opf_path(*archive);
        ASSERT_TRUE(opf_path);
        const auto text = archive->read_text(*opf_path);
        ASSERT_TRUE(text);
        const auto cover = find_epub_cover(*archive, *text, *opf_path);
        ASSERT_TRUE(cover) << core_error_display(cover.error());
        EXPECT_EQ(*cover, entry) << book;
    }
}

}  // namespace
}  // namespace lekta
