/*
 * Checks how a backup manifest is read from JSON and written back. The reading tests feed texts to
 * read_manifest_text, most of them built by manifest_with, and look at the resulting records or at
 * the exact kind of refusal: not a backup, a newer backup, or a JSON error that names the member
 * at fault. The writing tests take sample_manifest, write it with manifest_to_pretty_json, read it
 * back, and compare its layout with that of Python's json module.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/backup/backup_manifest.hpp"
#include "run_tool.hpp"

using lekta::testing::run_python;

namespace lekta {
namespace {

// A manifest with one book around the given pieces of JSON text.
std::string manifest_with(const std::string& book_extra = "", const std::string& file = R"({"path":"Books/a.epub","format":"epub","protection":"none","size":5,"sha256":"ab"})",
                          const std::string& top_extra = "") {
    // The two extra pieces are placed in front of other members, so a piece that is not empty must
    // end with a comma, as in "rating":255, for a book. The file piece is a whole object and takes
    // no comma.
    return R"({"lekta_backup":1,"app":"1.6.0","created":"2026-01-02 03:04:05",)" + top_extra +
           R"("books":[{"uuid":"u1","added_at":"2026-01-01 00:00:00",)" + book_extra +
           R"("metadata":{"title":"T","authors":[],"identifiers":[],"tags":[]},"files":[)" + file + "]}]}";
}

TEST(BackupManifestReading, MissingOptionalMembersTakeTheirDefaults) {
    auto read = read_manifest_text(manifest_with());
    ASSERT_TRUE(read) << core_error_display(read.error());
    EXPECT_TRUE(read->collections.empty());
    EXPECT_TRUE(read->series.empty());
    // Settings are kept as a JSON value, not as a record, so their absence is a null value.
    EXPECT_TRUE(read->settings.is_null());
    ASSERT_EQ(read->books.size(), 1u);
    const SavedBook& book = read->books[0];
    EXPECT_FALSE(book.starred);
    EXPECT_EQ(book.status, BookStatus::none);
    EXPECT_FALSE(book.rating);
    EXPECT_FALSE(book.position);
    EXPECT_FALSE(book.cover);
    EXPECT_FALSE(book.metadata.language);
    EXPECT_FALSE(book.metadata.series_index);
    ASSERT_EQ(book.files.size(), 1u);
    // Compares the whole record at once: path, format, protection, size and checksum, in that
    // order.
    EXPECT_EQ(book.files[0], (SavedFile{"Books/a.epub", Format::epub, Protection::none, 5, "ab"}));
}

TEST(BackupManifestReading, AcceptsWhatTheFormatAllows) {
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const BackupManifest&)> check;
    };
    // Each case pairs a text with its own check, which runs only after the text has been read. The
    // cases mark the outer edge of what is accepted; the refusal test below takes several of the
    // same members one step further.
    const std::vector<Case> cases = {
        {"unknown keys at every level",
         R"({"lekta_backup":1,"x":{"a":[1,{"b":null}]},"app":"a","created":"c","books":[{"uuid":"u","added_at":"d","zz":[[]],)"
         R"("metadata":{"title":"T","authors":[],"identifiers":[],"tags":[],"extra":{"deep":[1,2]}},)"
         R"("position":{"chapter":"c","offset":1,"progress":0.5,"more":{}},)"
         R"("files":[{"path":"p","format":"pdf","protection":"drm","size":0,"sha256":"s","other":[null]}]}],)"
         R"("collections":[{"name":"n","books":["u"],"colour":"red"}],"series":[{"name":"S","starred":true,"status":"reading","q":1}]})",
         [](const BackupManifest& m) {
             EXPECT_EQ(m.books[0].position->offset, 1u);
             EXPECT_EQ(m.books[0].files[0].protection, Protection::drm);
             // A collection refers to its books by uuid.
             EXPECT_EQ(m.collections[0].books, std::vector<std::string>{"u"});
             EXPECT_EQ(m.series[0], (SeriesMark{"S", true, BookStatus::reading}));
         }},
        {"a repeated title keeps the last",
         R"({"lekta_backup":1,"app":"a","created":"c","books":[{"uuid":"u","added_at":"d","metadata":{"title":"First","title":"Last",)"
         R"("authors":[],"identifiers":[],"tags":[],"series_index":3},"files":[],"cover":null,"rating":null,"position":null}]})",
         [](const BackupManifest& m) {
             EXPECT_EQ(m.books[0].metadata.title, "Last");
             // The index is written as the integer 3 in the text but read as a floating-point
             // number. The nulls for cover, rating and position in this case count as absent.
             EXPECT_EQ(m.books[0].metadata.series_index, 3.0);
             EXPECT_TRUE(m.books[0].files.empty());
         }},
        {"rating 255, offset at its largest, size at its largest",
         manifest_with(R"("rating":255,"position":{"chapter":"","offset":4294967295,"progress":1},)",
                       R"({"path":"p","format":"unknown","protection":"unknown","size":18446744073709551615,"sha256":"s"})"),
         [](const BackupManifest& m) {
             // 255 is the top of the accepted range; 256 and -1 are refused below.
             EXPECT_EQ(m.books[0].rating, 255);
             // 4294967295 is the largest 32-bit unsigned number, and one more is refused below.
             EXPECT_EQ(m.books[0].position->offset, 4294967295u);
             // The largest 64-bit unsigned number must arrive exactly. A detour through a double
             // would lose its last digits.
             EXPECT_EQ(m.books[0].files[0].size, 18446744073709551615ull);
         }},
        {"white space after the manifest", manifest_with() + " \t\r\n", [](const BackupManifest&) {}},
        {"settings kept as a value", manifest_with("", R"({"path":"p","format":"txt","protection":"none","size":1,"sha256":"s"})",
                                                   R"("settings":{"kindle":{"method":"app","b":1,"a":2}},)"),
         [](const BackupManifest& m) { EXPECT_EQ(m.settings["kindle"]["a"], 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto read = read_manifest_text(c.text);
        ASSERT_TRUE(read) << core_error_display(read.error());
        c.check(*read);
    }
}

TEST(BackupManifestReading, RefusalsNameTheMember) {
    // A file record that lacks only its checksum, which is a required member.
    const std::string file_without_sha = R"({"path":"p","format":"epub","protection":"none","size":1})";
    struct Case {
        std::string text;
        std::string member;  // the text that must appear in the message
    };
    // Every case has one fault. Numbers must be in range and of the right kind, so a size of 1.0
    // is refused although its value is whole. Names of statuses and formats must match exactly, so
    // "EPUB" fails where "epub" passes. Null is no substitute for a member such as "starred",
    // which may be left out but not be null.
    const std::vector<Case> cases = {
        {manifest_with(R"("rating":256,)"), "rating"},
        {manifest_with(R"("rating":-1,)"), "rating"},
        {manifest_with(R"("position":{"chapter":"c","offset":-1,"progress":0},)"), "offset"},
        {manifest_with(R"("position":{"chapter":"c","offset":4294967296,"progress":0},)"), "offset"},
        {manifest_with(R"("position":{"chapter":"c","offset":1,"progress":null},)"), "progress"},
        {manifest_with(R"("position":{"chapter":"c","offset":1},)"), "progress"},
        {manifest_with("", R"({"path":"p","format":"epub","protection":"none","size":1.0,"sha256":"s"})"), "size"},
        {manifest_with(R"("status":"FINISHED",)"), "status"},
        {manifest_with(R"("status":"want-to-read",)"), "status"},
        {manifest_with("", R"({"path":"p","format":"EPUB","protection":"none","size":1,"sha256":"s"})"), "format"},
        {manifest_with("", file_without_sha), "sha256"},
        {manifest_with(R"("starred":null,)"), "starred"},
        {manifest_with(R"("cover":5,)"), "cover"},
        {R"({"lekta_backup":1,"app":"a","created":"c","books":[{"uuid":"u","added_at":"d","metadata":{"title":"T","authors":[],"identifiers":[],"tags":[]}}]})",
         "files"},
        {R"({"lekta_backup":1,"app":"a","created":"c","books":[{"uuid":"u","added_at":"d","metadata":{"title":"T","authors":[],"identifiers":[]},"files":[]}]})",
         "tags"},
        {R"({"lekta_backup":1,"app":"a","created":"c","books":[{"uuid":"u","added_at":"d","metadata":{"title":null,"authors":[],"identifiers":[],"tags":[]},"files":[]}]})",
         "title"},
        {R"({"lekta_backup":1,"app":"a","created":"c","books":[],"series":[{"name":"S","starred":false}]})", "status"},
        {R"({"lekta_backup":1,"app":"a","created":"c","books":[],"collections":null})", "collections"},
        {R"({"lekta_backup":1,"app":"a","created":"c"})", "books"},
        {R"({"lekta_backup":1,"created":"c","books":[]})", "app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = read_manifest_text(c.text);
        ASSERT_FALSE(read);
        // The text is a backup of a known version, so the error is of the Json kind and not one of
        // the two fixed verdicts tested further down.
        EXPECT_EQ(read.error().kind, CoreError::Kind::Json);
        const std::string display = core_error_display(read.error());
        EXPECT_TRUE(display.starts_with("json error: ")) << display;
        // The backquotes are part of the search, so a short name like "app" cannot match inside
        // another word.
        EXPECT_NE(display.find("`" + c.member + "`"), std::string::npos) << display;
    }
}

TEST(BackupManifestReading, VerdictsComeInOrder) {
    const std::string not_backup(kNotABackupText);
    const std::string newer(kNewerBackupText);
    const std::string books_missing = "json error: missing field `books`";
    struct Case {
        std::string text;
        std::string expected;  // the display text, or its beginning for a json error
    };
    // The order is: valid JSON as a whole, then a marker that is a positive integer, then its
    // version, then the records. So {"books":7,"lekta_backup":2} is a newer backup, not a type
    // error. In the raw string, \xFF stays a backslash and three characters, an escape JSON does
    // not have, so that text is no backup even though "books" is also wrong. When the marker is
    // repeated, the last one counts: 2 followed by 1 is read as version 1.
    const std::vector<Case> cases = {
        {"", not_backup},
        {"plain text", not_backup},
        {"\xEF\xBB\xBF" + manifest_with(), not_backup},
        {manifest_with() + " {}", not_backup},
        {manifest_with() + "x", not_backup},
        {R"([{"lekta_backup":1}])", not_backup},
        {R"({"lekta_backup":1.0,"app":"a","created":"c","books":[]})", not_backup},
        {R"({"lekta_backup":"1","app":"a","created":"c","books":[]})", not_backup},
        {R"({"lekta_backup":-1,"books":[]})", not_backup},
        {R"({"lekta_backup":0,"books":[]})", not_backup},
        {R"({"lekta_backup":null})", not_backup},
        {R"({"app":"a","created":"c","books":[]})", not_backup},
        {R"({"lekta_backup":1,"books":[)" + std::string(200, '[') + std::string(200, ']') + "]}", not_backup},
        {R"({"lekta_backup":1,"app":"a","created":"c","books":"not a list","bad":"\xFF"})", not_backup},
        // the version decides before any record fault
        {R"({"books":7,"lekta_backup":2})", newer},
        {R"({"lekta_backup":18446744073709551615})", newer},
        {R"({"lekta_backup":2,"lekta_backup":1,"app":"a","created":"c"})", books_missing},
        {R"({"lekta_backup":1,"app":"a","created":"c"})", books_missing},
    };
    for (const auto& c : cases) {
        // Cuts the text to 80 characters, as one case carries 400 brackets.
        SCOPED_TRACE(c.text.substr(0, 80));
        auto read = read_manifest_text(c.text);
        ASSERT_FALSE(read);
        const std::string display = core_error_display(read.error());
        // For a JSON error only the beginning is fixed here; the two verdicts must match in full.
        if (c.expected.starts_with("json error")) EXPECT_TRUE(display.starts_with(c.expected)) << display;
        else EXPECT_EQ(display, c.expected);
    }
}

TEST(BackupManifestReading, NestingUpTo128LevelsIsRead) {
    // The top object is level 1 and "settings" level 2; arrays fill the rest.
    auto with_arrays = [](int arrays) {
        // The arrays sit inside each other, so their number is the depth they add. The books part
        // of the manifest is far shallower and does not affect the limit.
        return manifest_with("", R"({"path":"p","format":"epub","protection":"none","size":1,"sha256":"s"})",
                             "\"settings\":{\"k\":" + std::string(arrays, '[') + std::string(arrays, ']') + "},");
    };
    // 2 levels of objects and 126 arrays make 128, the deepest that is read. With 127 arrays the
    // depth is 129, and the text is then treated as no backup at all.
    auto at_limit = read_manifest_text(with_arrays(126));
    ASSERT_TRUE(at_limit) << core_error_display(at_limit.error());
    auto beyond = read_manifest_text(with_arrays(127));
    ASSERT_FALSE(beyond);
    EXPECT_EQ(core_error_display(beyond.error()), kNotABackupText);
}

// A manifest meant to strain the writer: one book with nearly all members filled, one with only
// the required ones, a collection with a book and one without. Both writing tests depend on these
// values, so a change here must be matched in the searches at the end of the last test.
BackupManifest sample_manifest() {
    BackupManifest manifest;
    manifest.app = "1.6.0";
    manifest.created = "2026-03-05 14:07:59";
    SavedBook book;
    book.uuid = "3f1c6c2e-1111-4222-8333-444455556666";
    book.added_at = "2026-01-01 10:00:00";
    // Quotes, a backslash and a tab have to be escaped in JSON, while the accented letter is
    // expected to stay as it is.
    book.metadata.title = "Café \"quoted\" \\ tab\t";
    book.metadata.authors = {"Anna", "Ève"};
    book.metadata.series = "S";
    book.metadata.series_index = 3;
    book.starred = true;
    book.status = BookStatus::want_to_read;
    book.rating = 4;
    book.position = ReadingPosition{"ch1.xhtml", 42, 0.25};
    book.cover = "Covers/3f1c6c2e-1111-4222-8333-444455556666.jpg";
    // 3000000000 is above 2147483647, the largest signed 32-bit number, so a size squeezed into
    // such a type would not survive.
    book.files = {SavedFile{"Books/Anna/Café.epub", Format::epub, Protection::none, 3000000000ull, std::string(64, 'a')}};
    // Everything not set here keeps its default, so the writer also meets empty optionals and
    // lists.
    SavedBook bare;
    bare.uuid = "u2";
    bare.added_at = "d";
    bare.metadata.title = "Bare";
    manifest.books = {book, bare};
    manifest.collections = {SavedCollection{"Favourites", {book.uuid}}, SavedCollection{"Empty", {}}};
    manifest.series = {SeriesMark{"S", true, BookStatus::finished}};
    // The keys are out of order and include a capital, to show that the written settings are
    // sorted: "Z" comes before "drive", as capitals have lower codes.
    manifest.settings = nlohmann::json::parse(R"({"kindle":{"reader":"kobo","method":"email","lekta":[],"drive":null,"Z":1}})");
    return manifest;
}

TEST(BackupManifestWriting, PrettyTextReadsBackAsTheSameManifest) {
    const BackupManifest manifest = sample_manifest();
    const std::string text = manifest_to_pretty_json(manifest);
    auto read = read_manifest_text(text);
    ASSERT_TRUE(read) << core_error_display(read.error());
    // Compares the complete manifests, so a member that the writer drops or the reader ignores
    // would show wherever its value differs from the default.
    EXPECT_EQ(*read, manifest);
}

TEST(BackupManifestWriting, LayoutIsPythonsIndentedFormInTheFormatsOrder) {
    const std::string text = manifest_to_pretty_json(sample_manifest());
    // Python keeps the member order it reads and writes its own indented form; equality shows
    // both the layout and that every member is where it belongs.
    const std::string python = run_python(
        "import json, sys\n"
        "v = json.loads(sys.stdin.read())\n"
        "top = list(v); book = list(v['books'][0]); meta = list(v['books'][0]['metadata'])\n"
        "assert top == ['lekta_backup','app','created','books','collections','series','settings'], top\n"
        "assert book == ['uuid','added_at','metadata','starred','status','rating','position','cover','files'], book\n"
        "assert meta == ['title','authors','language','publisher','description','identifiers','series',"
        "'series_index','tags','published'], meta\n"
        "assert list(v['settings']['kindle']) == sorted(v['settings']['kindle']), v['settings']\n"
        "sys.stdout.write(json.dumps(v, indent=2, ensure_ascii=False))\n",
        text);
    // The texts must agree byte for byte, including the two-space indent, the unescaped accents
    // and the end of the text, where json.dumps adds no newline.
    EXPECT_EQ(text, python);
    // Needed besides the comparison above, because Python writes 3 back as 3 and 3.0 as 3.0 and
    // would agree with either. The search fixes the form with the decimal point.
    EXPECT_NE(text.find("\"series_index\": 3.0"), std::string::npos);
    EXPECT_NE(text.find("\"size\": 3000000000"), std::string::npos);
    EXPECT_NE(text.find("\"collections\": [\n    {\n      \"name\": \"Favourites\""), std::string::npos);
    // The empty collection keeps its list, written as a bare pair of brackets on one line.
    EXPECT_NE(text.find("\"books\": []"), std::string::npos);
}

}  // namespace
}  // namespace lekta
