// Opening, reading, removing and exporting books through the real dispatcher over a real
// library holding books made by pandoc and calibre.

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/book_open_commands.hpp"
#include "app/commands/book_path.hpp"
#include "app/commands/book_scheme_handler.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/commands/export_commands.hpp"
#include "app/commands/removal_commands.hpp"
#include "core/library/import_book.hpp"
#include "core/db/library.hpp"
#include "core/base/sha256.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using namespace std::chrono_literals;
using lekta::testing::TempFolder;
namespace fs = std::filesystem;

// Runs the book commands by name against a real library in a temporary folder, with books taken
// from this folder of fixtures. Most tests put books in through add_book, which writes the rows
// itself and so can give a file whatever format and protection a case needs; the last one uses the
// real import. A command's reply is flattened to one string for comparison, and exports are
// checked on disk as well. The tests hold the same state object as the dispatcher, so they can
// open books or change rows between two commands.
const fs::path kBooks = LEKTA_FIXTURES_DIR;

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string and
// no error.
std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// JSON gets no prefix, so tests can parse the string directly; "bytes:" and "error:" mark the
// other two kinds. A further kind of reply would make the last std::get throw.
std::string text_of(const CommandReply& reply) {
    if (auto* json = std::get_if<webview::JsonReply>(&reply)) return json->json;
    if (auto* bytes = std::get_if<webview::BytesReply>(&reply)) return "bytes:" + bytes->bytes;
    return "error:" + std::get<webview::ErrorReply>(reply).text;
}

// gtest builds a new fixture for each test, so library, output folder, open books and file counter
// start afresh and no test sees another's books.
class BookCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto library = open_library(library_folder_.path());
        ASSERT_TRUE(library) << library.error().message;
        state_ = std::make_shared<AppState>();
        // Commands and helpers reach the database through this one handle, and the helpers lock it
        // for each use.
        state_->library_handle = *library;
        sync_ = std::make_shared<Sync>();
        CommandTable table;
        register_removal_commands(table);
        register_book_open_commands(table);
        register_export_commands(table);
        // Commands must be in the table before it is moved into the dispatcher.
        dispatcher_ = std::make_unique<Dispatcher>(std::make_shared<CommandTable>(std::move(table)));
        dispatcher_->manage(sync_);
        // Shared, not copied: what a command opens shows up in state_->open_books, and what a test
        // opens there is seen by the commands.
        dispatcher_->manage(state_);
    }

    // Turns the callback of run into a plain wait. The promise carries the reply over even if it
    // is given on another thread. A name that run refuses gives "unknown", and no reply within 20
    // seconds gives "timed out", so a lost reply fails a comparison instead of hanging the test.
    std::string call(const std::string& name, const std::string& args) {
        std::promise<CommandReply> answer;
        auto future = answer.get_future();
        if (!dispatcher_->run(name, args, [&](CommandReply reply) { answer.set_value(std::move(reply)); }))
            return "unknown";
        if (future.wait_for(20s) != std::future_status::ready) return "timed out";
        return text_of(future.get());
    }

    // Changes rows without going through a command. The guard ends with the function, so the next
    // command finds the library unlocked. A failed ASSERT in here leaves this helper only; the
    // calling test goes on.
    template <typename... Values>
    void sql(std::string_view text, const Values&... values) {
        auto guard = state_->library_handle->lock();
        ASSERT_TRUE(guard);
        auto done = (*guard)->connection.execute(text, values...);
        ASSERT_TRUE(done) << done.error().message;
    }

    // A book with the given files, each copied from a fixture into the library folder.
    std::int64_t add_book(const std::string& uuid, const std::string& title, const std::string& author,
                          const std::vector<std::tuple<std::string, std::string, std::string>>& files) {
        std::int64_t id = 0;
        {
            auto guard = state_->library_handle->lock();
            auto& db = (*guard)->connection;
            // An empty author becomes an empty list and not a list holding an empty name, which
            // the exported file names depend on.
            nlohmann::json metadata{{"title", title}, {"authors", author.empty() ? nlohmann::json::array()
                                                                                 : nlohmann::json::array({author})},
                                    {"identifiers", nlohmann::json::array()}, {"tags", nlohmann::json::array()}};
            EXPECT_TRUE(db.execute("INSERT INTO books (uuid, metadata) VALUES (?1, ?2)", uuid, metadata.dump()));
            // Read before the file rows go in, because each INSERT into files replaces the last
            // row id.
            id = db.last_insert_rowid();
            for (const auto& [fixture, format, protection] : files) {
                // The counter runs across all books of a test, so the names can be foretold: the
                // first file of book "s" is books/s-1.epub, and a book "c" added next gets
                // books/c-2.epub. Several tests spell such names out. A fixture needs an
                // extension, since substr(1) throws on an empty one.
                const std::string stored = "books/" + uuid + "-" + std::to_string(next_file_++) + "." +
                                           fs::path(fixture).extension().string().substr(1);
                fs::create_directories(library_folder_ / "books");
                fs::copy_file(kBooks / fixture, library_folder_ / stored);
                const std::string bytes = read_all(kBooks / fixture);
                // The path is hashed along with the bytes, so adding the same fixture twice, as
                // the export test does with book.pdf, gives two different sums. The column
                // therefore doesn't hold the hash of the file's content.
                EXPECT_TRUE(db.execute(
                    "INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                    id, format, protection, stored, static_cast<std::int64_t>(bytes.size()),
                    sha256_hex(bytes + stored)));
            }
        }
        return id;
    }

    // Finds the id of a book's file by position, counted from 0 in the order of ids.
    std::int64_t file_id_of(std::int64_t book, int nth = 0) {
        auto guard = state_->library_handle->lock();
        auto statement = (*guard)->connection.prepare("SELECT id FROM files WHERE book_id = ?1 ORDER BY id");
        EXPECT_TRUE(statement->bind(1, book));
        // Steps nth + 1 times: once for the first row, twice for nth = 1. Asking for more files
        // than the book has fails the expectation.
        for (int i = 0; i <= nth; ++i) EXPECT_TRUE(statement->step().value());
        return statement->column_int64(0).value();
    }

    TempFolder library_folder_;
    // Kept apart from the library folder, because exports into the library are refused.
    TempFolder out_;
    int next_file_ = 1;
    std::shared_ptr<AppState> state_;
    std::shared_ptr<Sync> sync_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(BookCommandsTest, OpenBookPicksTheFirstEpubWithoutDrm) {
    // The protected EPUB comes first and must be passed over. The third file could be opened too,
    // so the answer also shows that the earlier of two usable files wins.
    const auto mixed = add_book("mixed", "Mixed", "A",
                                {{"drm-adobe.epub", "epub", "drm"}, {"calibre.epub", "epub", "none"},
                                 {"pandoc-epub3.epub", "epub", "none"}});
    const auto pdf = add_book("pdf", "Pdf", "A", {{"book.pdf", "pdf", "none"}});
    const auto broken = add_book("broken", "Broken", "A", {{"not-a-zip.epub", "epub", "none"}});

    const auto opened = nlohmann::json::parse(call("open_book", R"({"id":)" + std::to_string(mixed) + "}"));
    EXPECT_EQ(opened["file_id"], file_id_of(mixed, 1));
    EXPECT_EQ(opened.begin().key(), "file_id");
    // EF BB BF is the UTF-8 byte order mark, which must not be left at the start of the package
    // text.
    EXPECT_FALSE(opened["opf"].get<std::string>().starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(opened["sizes"]["EPUB/fonts/DejaVuSans.ttf"], 759720);
    // A name ending in a slash is a folder entry of the ZIP archive and has no place among the
    // sizes.
    EXPECT_FALSE(opened["sizes"].contains("EPUB/fonts/"));

    EXPECT_EQ(call("open_book", R"({"id":)" + std::to_string(pdf) + "}"), "error:" + std::string(kOnlyEpubText));
    EXPECT_EQ(call("open_book", R"({"id":9999})"), "error:book 9999 not found");
    EXPECT_TRUE(call("open_book", R"({"id":)" + std::to_string(broken) + "}").starts_with("error:archive error: "));
    // A failed open must not leave the file listed as open.
    EXPECT_FALSE(state_->open_books.find(file_id_of(broken)));
}

TEST_F(BookCommandsTest, ReadBookFileServesOnlyOpenBooks) {
    const auto book = add_book("p", "P", "A", {{"pandoc-epub3.epub", "epub", "none"}});
    const auto file = std::to_string(file_id_of(book));
    const std::string chapter = R"({"fileId":)" + file + R"(,"path":"EPUB/text/ch001.xhtml"})";
    // The same arguments succeed two lines further on, so the refusal comes from the book not
    // being open and not from the path.
    EXPECT_EQ(call("read_book_file", chapter), "error:this book is not open");
    ASSERT_TRUE(call("open_book", R"({"id":)" + std::to_string(book) + "}").starts_with("{"));
    EXPECT_TRUE(call("read_book_file", chapter).starts_with("bytes:<?xml"));
    // A name missing inside the archive is an archive error; at the end of the test, with the
    // whole file gone from disk, it becomes an io error.
    EXPECT_TRUE(call("read_book_file", R"({"fileId":)" + file + R"(,"path":"EPUB/none.xhtml"})")
                    .starts_with("error:archive error: "));
    // Removing the book leaves it open; reading stops once the file is gone.
    EXPECT_EQ(call("remove_books", R"({"ids":[)" + std::to_string(book) + "]}"), "null");
    EXPECT_TRUE(call("read_book_file", chapter).starts_with("bytes:"));
    // Deletes the stored file behind the back of the open book. The read that follows fails, so
    // chapters are still read from disk at this point.
    fs::remove_all(library_folder_ / "books");
    EXPECT_TRUE(call("read_book_file", chapter).starts_with("error:io error: ")) << call("read_book_file", chapter);
}

TEST_F(BookCommandsTest, BookSchemeAnswers) {
    // The order of these two calls fixes the file names s-1.epub and c-2.epub used below.
    const auto book = add_book("s", "S", "A", {{"pandoc-epub3.epub", "epub", "none"}});
    const auto calibre = add_book("c", "C", "A", {{"calibre.epub", "epub", "none"}});
    const auto id = file_id_of(book);
    // Opens both books without the open_book command, which lets the second have the id -3.
    // Negative ids must work in book paths as well.
    state_->open_books.open(id, library_folder_ / "books/s-1.epub");
    state_->open_books.open(-3, library_folder_ / "books/c-2.epub");
    (void)calibre;
    const std::string n = std::to_string(id);
    struct Case {
        std::string path;
        int status;
        // For status 200 this is the exact content type; otherwise it is how the body begins.
        std::string type_or_text;
    };
    // The good paths show that extra leading slashes are dropped and that an escaped plus sign
    // before the id is accepted. Chapters and the package file exist in the archive but aren't
    // served as resources. An id of twenty nines is beyond 64 bits, and too large and too small
    // have texts of their own.
    const std::vector<Case> cases{
        {"/" + n + "/EPUB/styles/stylesheet1.css", 200, "text/css"},
        {"///" + n + "/EPUB/media/file0.png", 200, "image/png"},
        {"/" + n + "/EPUB/fonts/DejaVuSans.ttf", 200, "font/ttf"},
        {"/%2B" + n + "/EPUB/media/cover.jpg", 200, "image/jpeg"},
        {"/-3/EPUB/media/cover.jpg", 200, "image/jpeg"},
        {"/-3/stylesheet.css", 200, "text/css"},
        {"/" + n + "/EPUB/text/ch001.xhtml", 404, "not a resource"},
        {"/" + n + "/EPUB/content.opf", 404, "not a resource"},
        {"/" + n, 404, "no file named"},
        {"/abc/x.png", 404, "invalid digit found in string"},
        {"/99999999999999999999/x.png", 404, "number too large to fit in target type"},
        {"/-99999999999999999999/x.png", 404, "number too small to fit in target type"},
        {"/77/x.png", 404, "this book is not open"},
        // A name with NUL is never found, not even as the chapter its first part names.
        {"/" + n + "/EPUB/text/ch001.xhtml%00.css", 404, "archive error: "},
        {"/" + n + "/EPUB/media/missing.png", 404, "archive error: "},
    };
    for (const auto& c : cases) {
        const auto answer = book_resource_answer(state_->open_books, c.path);
        EXPECT_EQ(answer.status, c.status) << c.path;
        // These headers are required on refusals as much as on served files, and the check for
        // presence comes before the value is read.
        ASSERT_TRUE(answer.header("Access-Control-Allow-Origin")) << c.path;
        EXPECT_EQ(*answer.header("Access-Control-Allow-Origin"), "*");
        EXPECT_EQ(*answer.header("X-Content-Type-Options"), "nosniff");
        ASSERT_TRUE(answer.header("Content-Security-Policy")) << c.path;
        EXPECT_EQ(*answer.header("Content-Security-Policy"),
                  "sandbox; default-src 'none'; style-src 'unsafe-inline' book:; img-src book: data:; font-src book:");
        if (c.status == 200) {
            EXPECT_EQ(*answer.header("Content-Type"), c.type_or_text) << c.path;
        } else {
            // A refusal carries plain words and declares no type for them.
            EXPECT_FALSE(answer.header("Content-Type")) << c.path;
            EXPECT_TRUE(answer.body.starts_with(c.type_or_text)) << c.path << " -> " << answer.body;
        }
    }
    // The whole image has to arrive, all 166 bytes of it, and not merely the right headers.
    EXPECT_EQ(book_resource_answer(state_->open_books, "/" + n + "/EPUB/media/file0.png").body.size(), 166u);
}

TEST(BookPathDecoding, DecodesEscapesAndReplacesBrokenUtf8) {
    // %C3%A9 becomes the two bytes of "é", while a lone %FF isn't valid UTF-8 and becomes EF BF
    // BD, the replacement character. Escapes that are malformed or cut short stay as written, and
    // a plus sign isn't turned into a space as it would be in form data.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/1/a%20b.png", "/1/a b.png"},
        {"/1/%C3%A9.css", "/1/\xC3\xA9.css"},
        {"/1/%FF.css", "/1/\xEF\xBF\xBD.css"},
        {"/1/%zz%4", "/1/%zz%4"},
        {"/1/a+b", "/1/a+b"},
    };
    for (const auto& [encoded, decoded] : cases) EXPECT_EQ(decode_book_path(encoded), decoded) << encoded;
}

TEST_F(BookCommandsTest, RemovedBooksListAndRestore) {
    const auto a = add_book("u-a", "Zeta", "Ann", {{"book.pdf", "pdf", "none"}});
    const auto b = add_book("u-b", "alpha", "Bo", {});
    const auto c = add_book("u-c", "Beta", "", {});
    EXPECT_EQ(call("remove_books", R"({"ids":[)" + std::to_string(a) + "," + std::to_string(b) + "," +
                                       std::to_string(c) + "]}"),
              "null");
    // Each removal reads SQLite's clock, so one call can straddle a second: make the times equal.
    sql("UPDATE removed_books SET removed_at = (SELECT max(removed_at) FROM removed_books)");
    // ordered_json keeps the keys in the order received, so the dump compared below checks the
    // order of the fields too.
    const auto listed = nlohmann::ordered_json::parse(call("removed_books", "{}"));
    ASSERT_EQ(listed.size(), 3u);
    // Removed in the same second: ordered by title bytes, upper case first.
    EXPECT_EQ(listed[0]["title"], "Beta");
    EXPECT_EQ(listed[1]["title"], "Zeta");
    EXPECT_EQ(listed[2]["title"], "alpha");
    EXPECT_EQ(listed[1].dump(), R"({"uuid":"u-a","title":"Zeta","authors":["Ann"],"removed_at":)" +
                                    std::to_string(listed[1]["removed_at"].get<std::int64_t>()) + "}");
    // One unknown uuid fails the whole call. The next call can still bring "u-a" back, which shows
    // that this one had restored nothing.
    EXPECT_EQ(call("restore_books", R"({"uuids":["u-a","u-nobody"]})"),
              "error:This book can no longer be brought back, or it has been added again");
    EXPECT_EQ(call("restore_books", R"({"uuids":["u-a"]})"), "null");
    EXPECT_EQ(call("restore_books", R"({"uuids":["u-a"]})"), "error:This book is already back");
    EXPECT_EQ(call("remove_books", R"({"ids":[4242]})"), "error:not found: book 4242");
    EXPECT_TRUE(call("restore_books", R"({"uuids":"u-a"})").starts_with("error:invalid args `uuids`"));
}

TEST(ExportNames, Extensions) {
    // Only the part after the last dot counts, put into lower case, even for "É". Without such a
    // part the answer is "bin"; that goes for a name that merely starts with a dot and for a path
    // that ends in a slash.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/l/books/a.EPUB", "epub"}, {"/l/books/noext", "bin"},   {"/l/books/.epub", "bin"},
        {"/l/books/x.tar.GZ", "gz"}, {"/l/books/", "bin"},        {"/l/books/\xC3\x89.\xC3\x89", "\xC3\xA9"},
    };
    for (const auto& [path, ext] : cases) EXPECT_EQ(export_extension(path), ext) << path;
}

TEST_F(BookCommandsTest, ExportBooksNamesCopiesAndNeverWritesThroughLinks) {
    const auto book = add_book("e1", "Title One", "Author One", {{"pandoc-epub3.epub", "epub", "none"}});
    // Has no author, two files of one format and a title with characters that are awkward in file
    // names. The colon becomes a dash, the question mark stays, and the second copy is numbered
    // (2).
    const auto pdfs = add_book("e2", "Two: Pdfs?", "", {{"book.pdf", "pdf", "none"}, {"book.pdf", "pdf", "none"}});
    const auto none = add_book("e3", "Nothing", "", {});
    const fs::path decoy = out_ / "decoy.txt";
    { std::ofstream(decoy) << "keep"; }
    // Two links hold the next numbered names. The first leads to a file whose text must survive;
    // the second leads nowhere, so a check that follows links would take its name for a free one.
    fs::create_symlink(decoy, out_ / "Title One - Author One (2).epub");
    fs::create_symlink(out_ / "nowhere", out_ / "Title One - Author One (3).epub");

    const std::string args = R"({"ids":[)" + std::to_string(book) + "," + std::to_string(pdfs) + "," +
                             std::to_string(none) + R"(],"folder":")" + out_.path().string() + R"("})";
    // One EPUB and two PDFs make three files. The book without files adds nothing, not even a
    // problem line.
    EXPECT_EQ(call("export_books", args), R"({"files":3,"problems":[],"notes":[]})");
    const auto again = R"({"ids":[)" + std::to_string(book) + R"(],"folder":")" + out_.path().string() + R"("})";
    EXPECT_EQ(call("export_books", again), R"({"files":1,"problems":[],"notes":[]})");
    EXPECT_TRUE(fs::is_regular_file(out_ / "Title One - Author One.epub"));
    // The plain name was taken by the first export and (2) and (3) by the links, so the second
    // export lands on (4).
    EXPECT_TRUE(fs::is_regular_file(out_ / "Title One - Author One (4).epub"));
    EXPECT_EQ(read_all(decoy), "keep");
    EXPECT_TRUE(fs::is_symlink(out_ / "Title One - Author One (3).epub"));
    EXPECT_EQ(read_all(out_ / "Two- Pdfs?.pdf"), read_all(kBooks / "book.pdf"));
    EXPECT_TRUE(fs::is_regular_file(out_ / "Two- Pdfs? (2).pdf"));

    // A stored file gone from disk is a problem line; the other files are still written.
    fs::remove(library_folder_ / "books/e2-2.pdf");
    const auto report = nlohmann::json::parse(call("export_books", R"({"ids":[)" + std::to_string(pdfs) +
                                                                       R"(],"folder":")" + out_.path().string() + R"("})"));
    EXPECT_EQ(report["files"], 1);
    ASSERT_EQ(report["problems"].size(), 1u);
    // The problem line quotes the title as it is, colon included, and not in its file name form.
    EXPECT_TRUE(report["problems"][0].get<std::string>().starts_with("\"Two: Pdfs?\" (PDF): No such file"))
        << report["problems"][0];
    // The one file written takes (3). A (4) would mean that the missing file had used up a name as
    // well.
    EXPECT_FALSE(fs::exists(out_ / "Two- Pdfs? (4).pdf"));

    // In the first case a good book comes before the unknown id, so the ids have to be checked
    // before a file is written. The other two have no books at all: the folder alone is enough to
    // refuse the call.
    const std::vector<std::pair<std::string, std::string>> failures{
        {R"({"ids":[)" + std::to_string(book) + R"(,777],"folder":")" + out_.path().string() + R"("})",
         "error:book 777 not found"},
        {R"({"ids":[],"folder":")" + (library_folder_ / "books").string() + R"("})",
         "error:That folder belongs to Lekta's library. Choose another one"},
        {R"({"ids":[],"folder":")" + (out_ / "missing").string() + R"("})", "error:io error: "},
    };
    // Counting the entries before and after shows that the refused calls left nothing in the
    // folder, not even part of a file.
    const auto before = std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator());
    for (const auto& [arguments, text] : failures) EXPECT_TRUE(call("export_books", arguments).starts_with(text)) << text;
    EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), before);
}

TEST_F(BookCommandsTest, ExportFileKeepsAnUneditedEpubAndRefusesTheFileItself) {
    const auto book = add_book("f1", "Whatever", "", {{"calibre.epub", "epub", "none"}, {"comic.cbz", "cbz", "none"}});
    const auto epub = std::to_string(file_id_of(book));
    const auto cbz = std::to_string(file_id_of(book, 1));
    const std::string b = std::to_string(book);
    auto args = [&](const std::string& file, const fs::path& dest) {
        return R"({"bookId":)" + b + R"(,"fileId":)" + file + R"(,"dest":")" + dest.string() + R"("})";
    };
    // The stored file isn't an EPUB and must come out byte for byte.
    EXPECT_EQ(call("export_file", args(cbz, out_ / "copy.cbz")), "null");
    EXPECT_EQ(read_all(out_ / "copy.cbz"), read_all(kBooks / "comic.cbz"));
    // The book exists but has no file 999, which has its own text, apart from that of an unknown
    // book below.
    EXPECT_EQ(call("export_file", args("999", out_ / "x.epub")), "error:this book no longer has that file");
    EXPECT_EQ(call("export_file", R"({"bookId":555,"fileId":1,"dest":"/tmp/x"})"), "error:book 555 not found");
    EXPECT_EQ(call("export_file", args(epub, library_folder_ / "books/f1-1.epub")),
              "error:That folder belongs to Lekta's library. Choose another one");
    // The link lies outside the library but leads to the very file being exported. Judging by its
    // folder alone would let the export write over its own source, so the target counts too, with
    // another text.
    fs::create_symlink(library_folder_ / "books/f1-1.epub", out_ / "link.epub");
    EXPECT_EQ(call("export_file", args(epub, out_ / "link.epub")),
              "error:That file belongs to Lekta's library. Choose another place");
    // After both refusals the stored file is still the same as the fixture.
    EXPECT_EQ(read_all(library_folder_ / "books/f1-1.epub"), read_all(kBooks / "calibre.epub"));
}

TEST_F(BookCommandsTest, ImportedEpubsLeaveUnchangedOrWithTheirEdits) {
    // Gives ebook-meta a settings folder of its own, so the result doesn't hang on the calibre
    // settings of whoever runs the test.
    TempFolder calibre_config;
    for (const char* fixture : {"pandoc-epub3.epub", "calibre.epub"}) {
        SCOPED_TRACE(fixture);
        // Declared outside the block so that it outlives the lock, which has to be released before
        // the export commands need the library.
        Book book;
        {
            auto guard = state_->library_handle->lock();
            auto imported = import_book_file(**guard, kBooks / fixture);
            ASSERT_TRUE(imported) << imported.error().message;
            book = imported->book;
        }
        ASSERT_EQ(book.files.size(), 1u);
        auto export_to = [&](const fs::path& dest) {
            return call("export_file", R"({"bookId":)" + std::to_string(book.id) + R"(,"fileId":)" +
                                           std::to_string(book.files[0].id) + R"(,"dest":")" + dest.string() + R"("})");
        };
        const fs::path unedited = out_ / (std::string("unedited-") + fixture);
        EXPECT_EQ(export_to(unedited), "null");
        // Compared with == inside EXPECT_TRUE so that a mismatch prints this sentence and not two
        // whole archives.
        EXPECT_TRUE(read_all(unedited) == read_all(book.files[0].path)) << "the copy differs from the stored file";

        // Edits the database row and leaves the stored file alone, so the new title and author can
        // reach the copy only if the export writes them in. json_array keeps authors a list; a
        // plain string would change the shape of the metadata.
        sql("UPDATE books SET metadata = json_set(metadata, '$.title', 'Edited Title', '$.authors', "
            "json_array('Edit Author')) WHERE id = ?1",
            book.id);
        const fs::path edited = out_ / (std::string("edited-") + fixture);
        EXPECT_EQ(export_to(edited), "null");
        // An outside program reads the copy back, which shows that the edited EPUB still opens and
        // that its metadata can be understood by others.
        const std::string meta = lekta::testing::run_tool(
            "CALIBRE_CONFIG_DIRECTORY=" + lekta::testing::shell_quote(calibre_config.path().string()) +
            " ebook-meta " + lekta::testing::shell_quote(edited.string()));
        EXPECT_NE(meta.find("Edited Title"), std::string::npos) << meta;
        EXPECT_NE(meta.find("Edit Author"), std::string::npos) << meta;
    }
}

}  // namespace
}  // namespace lekta::app
