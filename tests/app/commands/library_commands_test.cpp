// list_books, facets, get_book and set_cover through the dispatcher.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "library_commands_harness.hpp"

namespace lekta::app {
namespace {

using Commands = lekta::testing::LibraryCommands;

// The ids of the books in a list_books answer, or the error.
std::string ids_of(const std::string& answer) {
    // An error is passed on whole, so a failed comparison shows its text instead of an empty list.
    if (answer.starts_with("error:")) return answer;
    std::string ids;
    for (std::size_t at = answer.find("{\"id\":"); at != std::string::npos; at = answer.find("{\"id\":", at + 1)) {
        if (at > 1 && answer.compare(at - 8, 8, "\"files\":") == 0) continue;
        // The marker {"id": is six characters long, so the number starts at + 6 and runs to the
        // next comma. Records with ids 1 and 3 come out as "[1,3]", in the order of the answer.
        const std::size_t start = at + 6;
        if (!ids.empty()) ids += ',';
        ids += answer.substr(start, answer.find(',', start) - start);
    }
    return "[" + ids + "]";
}

// Four books whose names differ by case, script, accent or a leading space, so that each filter
// shows which differences it ignores. Their ids follow the order in which they are added.
class Listing : public Commands {
protected:
    void SetUp() override {
        // The base SetUp has to run first, since add_book needs the library.
        Commands::SetUp();
        Metadata dune = book_metadata("Dune", {"Frank Herbert"}, {"Fantasy", "Classic"});
        dune.series = "Dune Saga";
        add_book("u1", dune);                                                            // 1
        add_book("u2", book_metadata("Οδύσσεια", {"ΌΜΗΡΟΣ"}, {"epic"}));                 // 2
        add_book("u3", book_metadata("Children of Dune", {"frank herbert"}, {"fantasy"}));  // 3
        add_book("u4", book_metadata("Élan", {"F. Herbert"}, {" fantasy"}));              // 4
        sql("UPDATE books SET starred = 1, status = 'reading' WHERE id IN (1, 4)");
    }
};

// Within a filter starred_only is required, an unknown key such as "colour" is ignored, and a
// known key given twice is refused. A status may be a plain string or an object with the name as
// key and null as value.
TEST_F(Listing, FiltersDecodeStrictlyAndKeepMatchingBooks) {
    // Starts the expected text of every refusal below, not just those for a missing field.
    const std::string missing = "error:invalid args `filter` for command `list_books`: ";
    // Author, tag and series must match whole and ignore case for ASCII letters only: "FRANK
    // HERBERT" finds 1 and 3, but "όμηρος" does not find "ΌΜΗΡΟΣ". Spaces count, so " fantasy"
    // finds only 4, and an empty tag finds nothing. A query folds Greek and accented letters too,
    // and each of its words must occur somewhere: "her chil" finds 3 through "herbert" and
    // "Children", while 1 and 4 lack "chil". A blank query filters nothing.
    struct Case {
        const char* args;
        const char* ids;
    } cases[] = {
        {R"({})", "[1,2,3,4]"},
        {R"({"filter":null})", "[1,2,3,4]"},
        {R"({"filter":{"starred_only":false}})", "[1,2,3,4]"},
        {R"({"filter":{"starred_only":true,"colour":"red"}})", "[1,4]"},
        {R"({"filter":{"starred_only":false,"status":"reading"}})", "[1,4]"},
        {R"({"filter":{"starred_only":false,"status":{"reading":null}}})", "[1,4]"},
        {R"({"filter":{"starred_only":false,"author":"FRANK HERBERT"}})", "[1,3]"},
        {R"({"filter":{"starred_only":false,"author":"frankherbert"}})", "[]"},
        {R"({"filter":{"starred_only":false,"author":"όμηρος"}})", "[]"},
        {R"({"filter":{"starred_only":false,"tag":"fantasy"}})", "[1,3]"},
        {R"({"filter":{"starred_only":false,"tag":" fantasy"}})", "[4]"},
        {R"({"filter":{"starred_only":false,"tag":""}})", "[]"},
        {R"({"filter":{"starred_only":false,"series":"dune saga"}})", "[1]"},
        {R"({"filter":{"starred_only":false,"query":"her chil"}})", "[3]"},
        {R"({"filter":{"starred_only":false,"query":"ΟΔΎΣΣΕΙΑ"}})", "[2]"},
        {R"({"filter":{"starred_only":false,"query":"ÉLAN"}})", "[4]"},
        {R"({"filter":{"starred_only":false,"query":" \t "}})", "[1,2,3,4]"},
        {R"({"filter":{"starred_only":false,"query":""}})", "[1,2,3,4]"},
    };
    for (const auto& c : cases) EXPECT_EQ(ids_of(call("list_books", c.args)), c.ids) << c.args;

    struct Refused {
        const char* args;
        std::string reason;
    } refused[] = {
        {R"({"filter":{}})", "missing field `starred_only`"},
        {R"({"filter":{"starred_only":false,"tag":"a","tag":"b"}})", "duplicate field `tag`"},
        {R"({"filter":{"starred_only":false,"status":"read"}})",
         "unknown variant `read`, expected one of `none`, `want_to_read`, `reading`, `finished`"},
        {R"({"filter":{"starred_only":"yes"}})", "invalid type: string \"yes\", expected a boolean"},
        {R"({"filter":[false]})", "invalid type: sequence, expected struct Filter"},
        {R"({"filter":{"starred_only":false,"query":3}})", "invalid type: integer `3`, expected a string"},
    };
    for (const auto& c : refused) EXPECT_EQ(call("list_books", c.args), missing + c.reason) << c.args;
    // Listing changes no rows, so neither the answered nor the refused calls may wake sync.
    EXPECT_FALSE(woke());
}

// Facets keep apart what the filters treat as equal: "Fantasy" and "fantasy" are two entries. In
// byte order a space comes before capitals, capitals before small letters, and Greek after all
// ASCII.
TEST_F(Listing, FacetsCountNamesExactlyInByteOrder) {
    // The name stands twice in this one book and once in book 1, which makes the expected 3:
    // mentions are counted, not books.
    add_book("u5", book_metadata("Again", {"Frank Herbert", "Frank Herbert"}));
    EXPECT_EQ(call("facets", "{}"),
              R"({"authors":[["F. Herbert",1],["Frank Herbert",3],["frank herbert",1],["ΌΜΗΡΟΣ",1]],)"
              R"("series":[["Dune Saga",1]],"tags":[[" fantasy",1],["Classic",1],["Fantasy",1],["epic",1],["fantasy",1]]})");
    EXPECT_FALSE(woke());
}

TEST_F(Commands, EmptyLibraryAndMissingBook) {
    EXPECT_EQ(call("list_books", "{}"), "[]");
    EXPECT_EQ(call("facets", "{}"), R"({"authors":[],"series":[],"tags":[]})");
    // An unknown id is answered with null rather than an error, unlike in set_cover.
    EXPECT_EQ(call("get_book", R"({"id":3})"), "null");
    EXPECT_EQ(call("get_book", R"({"id":"3"})"),
              "error:invalid args `id` for command `get_book`: invalid type: string \"3\", expected i64");
}

TEST_F(Commands, ListedRecordsResolvePathsAndAccountFiles) {
    const auto id = add_book("u1", book_metadata("Dune"));
    // The row stores a path relative to the library; the listing below has to give it joined to
    // the library folder.
    sql("INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (?1, 'epub', 'none', 'books/d.epub', 9, ?2)",
        id, std::string(64, 'a'));
    add_book("u2", book_metadata("Elsewhere"));
    // Book u2 has no file row, only a sync item under its uuid. Each "f:" entry describes a file
    // by its digest, and the "u:" entry with true exists for the digest of b's alone, so that file
    // is expected as ready and the one of c's is not.
    sql("INSERT INTO sync_items (kind, key, fields, dirty) VALUES ('book', 'u2', ?1, '[]')",
        R"({"f:)" + std::string(64, 'c') + R"(":[{"format":"pdf","protection":"none","size":5},1],"f:)" +
            std::string(64, 'b') + R"(":[{"format":"epub","protection":"none","size":7},1],"u:)" +
            std::string(64, 'b') + R"(":[true,1]})");
    const std::string list = call("list_books", "{}");
    EXPECT_NE(list.find(R"("files":[{"id":1,"format":"epub","protection":"none","path":")" +
                        (folder() / "books/d.epub").string() + R"(","size":9,"sha256":")" + std::string(64, 'a') +
                        R"("}],"elsewhere":[]})"),
              std::string::npos)
        << list;
    // The fields above name c's digest first, yet the answer must start with b's: the files are
    // sorted by digest.
    EXPECT_NE(list.find(R"("elsewhere":[{"sha256":")" + std::string(64, 'b') +
                        R"(","format":"epub","protection":"none","size":7,"ready":true},{"sha256":")" +
                        std::string(64, 'c') + R"(","format":"pdf","protection":"none","size":5,"ready":false}]})"),
              std::string::npos)
        << list;
    // Book 2 is the last record, so its text runs from its opening brace to just before the final
    // bracket of the list; get_book must answer exactly that. The only file has id 1, so the
    // search cannot stop at a file record.
    EXPECT_EQ(call("get_book", R"({"id":2})"), list.substr(list.find(R"({"id":2,)"), list.size() - 1 - list.find(R"({"id":2,)")));
}

// The format and data are pasted in unescaped, so a caller can pass a JSON escape: "QQ\\n" in the
// source reaches the command as two letters and a line feed.
std::string cover_args(std::int64_t id, const std::string& format, const std::string& data) {
    return R"({"bookId":)" + std::to_string(id) + R"(,"cover":{"source":"s","format":")" + format +
           R"(","width":1,"height":2,"data_base64":")" + data + R"("}})";
}

TEST_F(Commands, SetCoverStoresTheImageOnceAndAnswersTheBook) {
    const auto id = add_book("0f1e2d3c-aaaa", book_metadata("Dune"));
    // The extension follows the format given, not the image, whose data is the same in each case.
    // Case and a leading dot are ignored, "jpeg" becomes "jpg", and an empty, slashed or overlong
    // format also ends as "jpg".
    struct Case {
        std::string format;
        const char* extension;
    } cases[] = {{"PNG", "png"}, {".png", "png"}, {"jpeg", "jpg"}, {"", "jpg"}, {"image/png", "jpg"}, {"toolong", "jpg"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string answer = call("set_cover", cover_args(id, c.format, "iVBORw0KGgo="));
        // The column holds a path relative to the library, while the answer must carry the full
        // one.
        const std::string stored = value_of("SELECT cover_path FROM books WHERE id = 1");
        EXPECT_TRUE(stored.starts_with("covers/0f1e2d3c-aaaa-")) << stored;
        EXPECT_TRUE(stored.ends_with(std::string(".") + c.extension)) << stored;
        EXPECT_NE(answer.find(R"("cover_path":")" + (folder() / stored).string() + "\""), std::string::npos) << answer;
        EXPECT_TRUE(woke());
    }
    // The same image again: the same file, the book answered, sync woken again.
    const std::string before = value_of("SELECT cover_path FROM books WHERE id = 1");
    // This repeats the format of the last case on purpose: with "png" the extension, and so the
    // stored path, would differ.
    EXPECT_FALSE(call("set_cover", cover_args(id, "toolong", "iVBORw0KGgo=")).starts_with("error:"));
    EXPECT_EQ(value_of("SELECT cover_path FROM books WHERE id = 1"), before);
    EXPECT_TRUE(woke());
}

// The cases also fix the order of the checks: book 9 does not exist, yet bad base64 is reported
// first, and with empty data the missing book comes before the empty image. With both arguments at
// fault, bookId is reported before cover.
TEST_F(Commands, SetCoverRefusals) {
    const auto id = add_book("0f1e2d3c", book_metadata("Dune"));
    // Offsets count from 0 and symbols are given as byte values: 10 is the line feed, 61 is "="
    // and 82 is "R". Five characters leave one over after a group of four, too few bits for a
    // byte. In "QR==" two symbols carry 12 bits for one byte; "R" is 17, so the four spare bits
    // are 0001 instead of zero.
    const std::string base64 = "error:plugin runtime error: cover is not valid base64: ";
    struct Case {
        std::string args;
        std::string answer;
    } cases[] = {
        {cover_args(id, "png", ""), "error:Cover image is empty"},
        {cover_args(9, "png", ""), "error:not found: book 9"},
        {cover_args(9, "png", "QQ\\nQQ=="), base64 + "Invalid symbol 10, offset 2."},
        {cover_args(id, "png", "QUJDR"), base64 + "Invalid input length: 5"},
        {cover_args(id, "png", "QQ="), base64 + "Invalid padding"},
        {cover_args(id, "png", "QUJ=="), base64 + "Invalid symbol 61, offset 3."},
        {cover_args(id, "png", "QR=="), base64 + "Invalid last symbol 82, offset 1."},
        {R"({"bookId":1,"cover":{"source":"s","format":"png","height":2,"data_base64":"QQ=="}})",
         "error:invalid args `cover` for command `set_cover`: missing field `width`"},
        {R"({"cover":{}})", "error:invalid args `bookId` for command `set_cover`: command set_cover missing required key bookId"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("set_cover", c.args), c.answer) << c.args;
        EXPECT_FALSE(woke()) << c.args;
    }
    // After all the refusals the book still has no cover; value_of gives an SQL null as the text
    // "NULL".
    EXPECT_EQ(value_of("SELECT cover_path FROM books WHERE id = 1"), "NULL");
    EXPECT_TRUE(std::filesystem::is_empty(folder() / "covers") || !std::filesystem::exists(folder() / "covers"));
}

}  // namespace
}  // namespace lekta::app
