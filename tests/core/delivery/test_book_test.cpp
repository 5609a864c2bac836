#include "core/delivery/test_book.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "run_tool.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;

const std::string kCover = [] {
    std::ifstream in(std::string(LEKTA_SOURCE_DIR) + "/app/delivery/test_book_cover.jpg", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}();

// The archive as Python's zipfile reads it: one line per entry with its name, method, size,
// date and extra-field length, then "uuid" and the identifier of the package document.
std::string zip_listing(const fs::path& book) {
    const std::string script = R"(
import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        print(i.filename, i.compress_type, i.file_size, '%04d-%02d-%02d %02d:%02d:%02d' % i.date_time, len(i.extra))
    print('uuid', re.search(r'urn:uuid:([^<]*)<', z.read('OPS/book.opf').decode()).group(1))
)";
    return testing::run_shell("/usr/bin/python3 -c " + testing::shell_quote(script) + " " + testing::shell_quote(book.string()))
        .out;
}

TEST(TestBook, FileNames) {
    const struct {
        std::string title;
        std::string name;
    } cases[] = {
        {"A/B: C", "A-B- C.epub"},
        {"a\\b", "a-b.epub"},
        {"Ünïcode <&> 'x'.", "Ünïcode <&> 'x'..epub"},
        {"", ".epub"},
    };
    for (const auto& [title, name] : cases) EXPECT_EQ(test_book_file_name(title), name) << title;
}

TEST(TestBook, DocumentsAreExactAndEscaped) {
    const TestBook book{.title = "A/B: <C> & \"D\" 'E'", .text = "Line one\nline <two> & more", .language = "de"};
    EXPECT_EQ(test_book_package(book, "1b4e28ba-2fa1-41d2-883f-0016d3cca427"),
              R"(<?xml version="1.0" encoding="utf-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" )"
              R"(unique-identifier="id"><metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier )"
              R"(id="id">urn:uuid:1b4e28ba-2fa1-41d2-883f-0016d3cca427</dc:identifier><dc:title>A/B: &lt;C&gt; )"
              R"(&amp; &quot;D&quot; &apos;E&apos;</dc:title><dc:creator>Lekta</dc:creator><dc:language>de</dc:language>)"
              R"(<meta property="dcterms:modified">2026-01-01T00:00:00Z</meta><meta name="cover" content="cover"/>)"
              R"(</metadata><manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" )"
              R"(properties="nav"/><item id="text" href="text.xhtml" media-type="application/xhtml+xml"/>)"
              R"(<item id="cover" href="cover.jpg" media-type="image/jpeg" properties="cover-image"/></manifest>)"
              R"(<spine><itemref idref="text"/></spine></package>)");
    const std::string frame_start =
        R"(<?xml version="1.0" encoding="utf-8"?><!DOCTYPE html><html xmlns="http://www.w3.org/1999/xhtml" )"
        R"(xmlns:epub="http://www.idpf.org/2007/ops" lang="de" xml:lang="de"><head><title>A/B: &lt;C&gt; &amp; )"
        R"(&quot;D&quot; &apos;E&apos;</title></head><body>)";
    EXPECT_EQ(test_book_navigation(book),
              frame_start + R"(<nav epub:type="toc"><ol><li><a href="text.xhtml">A/B: &lt;C&gt; &amp; &quot;D&quot; )"
                            R"(&apos;E&apos;</a></li></ol></nav></body></html>)");
    EXPECT_EQ(test_book_text(book),
              frame_start + R"(<h1>A/B: &lt;C&gt; &amp; &quot;D&quot; &apos;E&apos;</h1><p>Line one)" "\n"
                            R"(line &lt;two&gt; &amp; more</p></body></html>)");
    // The language is escaped too.
    EXPECT_NE(test_book_text({.title = "T", .text = "x", .language = "a\"b"}).find(R"(lang="a&quot;b")"),
              std::string::npos);
}

// The archive's entries, methods, sizes and dates whatever the local time zone; a new
// identifier every time.
TEST(TestBook, TheArchive) {
    testing::TempFolder folder;
    const TestBook book{.title = "Lekta test", .text = "It works.", .language = "en"};
    std::string first_uuid;
    for (const char* zone : {"America/New_York", "Pacific/Auckland"}) {
        testing::ScopedEnv env;
        env.set("TZ", zone);
        ::tzset();
        const fs::path file = folder / "book.epub";
        std::ofstream(file) << "an older file of that name";
        ASSERT_TRUE(write_test_book(file, book, kCover));
        ::tzset();
        const std::string listing = zip_listing(file);
        const std::string entries = listing.substr(0, listing.find("uuid "));
        const std::string uuid = listing.substr(listing.find("uuid ") + 5);
        EXPECT_EQ(entries, "mimetype 0 20 1980-01-01 00:00:00 0\n"
                           "META-INF/container.xml 8 216 1980-01-01 00:00:00 0\n"
                           "OPS/book.opf 8 " + std::to_string(test_book_package(book, uuid).size()) +
                               " 1980-01-01 00:00:00 0\n"
                           "OPS/nav.xhtml 8 " + std::to_string(test_book_navigation(book).size()) +
                               " 1980-01-01 00:00:00 0\n"
                           "OPS/text.xhtml 8 " + std::to_string(test_book_text(book).size()) +
                               " 1980-01-01 00:00:00 0\n"
                           "OPS/cover.jpg 8 " + std::to_string(kCover.size()) + " 1980-01-01 00:00:00 0\n")
            << zone;
        EXPECT_EQ(uuid.size(), 36u);
        EXPECT_EQ(uuid[14], '4');
        EXPECT_NE(uuid, first_uuid);
        first_uuid = uuid;
    }
    ::tzset();
}

// What outside readers make of it: epubcheck finds nothing to report, calibre reads the title
// and language as written.
TEST(TestBook, EpubcheckAndCalibreAcceptIt) {
    testing::TempFolder folder;
    const fs::path file = folder / "book.epub";
    ASSERT_TRUE(write_test_book(file, {.title = "Tom & Jerry <1>", .text = "Hi & bye", .language = "fr"}, kCover));
    const testing::ShellRun checked =
        testing::run_shell("java -jar /usr/share/java/epubcheck.jar " + testing::shell_quote(file.string()) + " 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_NE(checked.out.find("No errors or warnings detected."), std::string::npos) << checked.out;

    const testing::ShellRun meta = testing::run_shell("CALIBRE_CONFIG_DIRECTORY=" + testing::shell_quote((folder / "calibre").string()) +
                                                      " ebook-meta " + testing::shell_quote(file.string()) + " 2>&1");
    EXPECT_NE(meta.out.find("Title               : Tom & Jerry <1>\n"), std::string::npos) << meta.out;
    EXPECT_NE(meta.out.find("Languages           : fra"), std::string::npos) << meta.out;
}

TEST(TestBook, AFileThatCannotBeCreated) {
    testing::TempFolder folder;
    const auto written = write_test_book(folder / "missing" / "book.epub", {"T", "x", "en"}, kCover);
    ASSERT_FALSE(written);
    EXPECT_EQ(core_error_to_string(written.error()), "io error: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace lekta
