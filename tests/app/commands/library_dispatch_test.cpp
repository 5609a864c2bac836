// The library and book commands end to end: lekta-dispatch runs each one through the real
// setup and dispatcher on a library folder of its own, one process per command.

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "lekta_dispatch_tool.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {
namespace {

// Every call starts a new process, so what one command did reaches the next through the library
// folder, above all lekta.db. A test may also change that database directly between calls. The
// folders are members, so each test begins with an empty library and a home of its own.
class LibraryDispatch : public ::testing::Test {
protected:
    // Runs one command in a process of its own.
    Dispatched dispatch(const std::string& command, const std::string& args) {
        return run_lekta_dispatch(library_.path(), command, args, "HOME=" + shell_quote(home_.path().string()));
    }

    std::string database() const { return (library_.path() / "lekta.db").string(); }

    TempFolder library_;
    TempFolder home_;
};

TEST_F(LibraryDispatch, ChangesMadeByOneProcessAreSeenByTheNext) {
    // Has to come before the INSERT: the library folder starts empty, and the setup of this first
    // command creates the database with its books table.
    ASSERT_EQ(dispatch("list_books", "{}").out, "[]");
    run_sqlite3(database(),
                "INSERT INTO books (uuid, metadata, added_at) VALUES ('0a1b2c3d-0000-4000-8000-000000000001', "
                "'{\"title\":\"Οδύσσεια\",\"authors\":[\"Όμηρος\"],\"identifiers\":[],\"tags\":[\"epic\"]}', "
                "'2024-05-06 07:08:09');");

    // The row inserted above is the first, so its id is 1, which the commands below rely on. The
    // name comes back trimmed at both ends with its capitals kept.
    EXPECT_EQ(dispatch("save_collection", R"({"details":{"name":" ΚΛΑΣΙΚΆ ","book_ids":[1]}})").out,
              R"({"id":1,"name":"ΚΛΑΣΙΚΆ","book_ids":[1]})");
    EXPECT_EQ(dispatch("edit_books", R"({"ids":[1],"edit":{"starred":true,"status":"reading","add_tags":["Greek"]}})").out,
              "null");
    EXPECT_EQ(dispatch("set_series", R"({"id":1,"series":"Έπη","position":2.5})").status, 0);
    EXPECT_EQ(dispatch("mark_series", R"({"name":"έπη","starred":true})").out,
              R"({"name":"έπη","starred":true,"status":"none"})");
    EXPECT_EQ(dispatch("set_cover", R"({"bookId":1,"cover":{"source":"s","format":"png","width":1,"height":1,"data_base64":"iVBORw0KGgo="}})")
                  .status,
              0);

    // Full lower-casing turns a capital sigma that ends a word into the final small sigma, so the
    // word beginning ΟΔΎΣ matches nothing while the whole word matches.
    EXPECT_EQ(dispatch("list_books", R"({"filter":{"starred_only":true,"query":"ΟΔΎΣ"}})").out, "[]");
    // The two words match in different fields: ΟΔΎΣΣΕΙΑ lower-cases to the title οδύσσεια, and όμη
    // is the start of the author Όμηρος. The book passes starred_only because edit_books starred
    // it.
    const Dispatched listed = dispatch("list_books", R"({"filter":{"starred_only":true,"query":"ΟΔΎΣΣΕΙΑ όμη"}})");
    EXPECT_EQ(listed.status, 0);
    // One record gathers what the separate processes stored: the added tag after the old one, the
    // position as series_index 2.5, and the cover as a file whose name starts with the uuid. The
    // covers path is joined in at run time because the library folder is a temporary one.
    EXPECT_EQ(listed.out,
              R"([{"id":1,"uuid":"0a1b2c3d-0000-4000-8000-000000000001","metadata":{"title":"Οδύσσεια","authors":["Όμηρος"],)"
              R"("language":null,"publisher":null,"description":null,"identifiers":[],"series":"Έπη","series_index":2.5,)"
              R"("tags":["epic","Greek"],"published":null},"added_at":"2024-05-06 07:08:09","starred":true,"status":"reading",)"
              R"("rating":null,"cover_path":")" +
                  (library_.path() / "covers").string() +
                  R"(/0a1b2c3d-0000-4000-8000-000000000001-4c4b6a3be131.png","position":null,"files":[],"elsewhere":[]}])");
    EXPECT_EQ(dispatch("facets", "{}").out,
              R"({"authors":[["Όμηρος",1]],"series":[["Έπη",1]],"tags":[["Greek",1],["epic",1]]})");
    // The mark keeps the spelling it was given, έπη, while the facets above show the book's own
    // Έπη.
    EXPECT_EQ(dispatch("series_marks", "{}").out, R"([{"name":"έπη","starred":true,"status":"none"}])");
}

TEST_F(LibraryDispatch, ErrorsExitWithTheirText) {
    struct Case {
        const char* command;
        const char* args;
        const char* out;
    } cases[] = {
        {"get_book", R"({"id":5})", "null"},
        {"set_rating", R"({"id":5,"rating":3})", "not found: book 5"},
        {"set_status", R"({"id":5,"status":"later"})", "invalid status"},
        {"delete_collection", R"({"id":3})", "not found: collection 3"},
        {"list_books", R"({"filter":{}})", "invalid args `filter` for command `list_books`: missing field `starred_only`"},
    };
    for (const auto& c : cases) {
        const Dispatched run = dispatch(c.command, c.args);
        EXPECT_EQ(run.out, c.out) << c.command;
        // The status follows from the text: asking for a missing book is answered with null and
        // exits with 0, while a refused command prints its error and exits with 1.
        EXPECT_EQ(run.status, std::string_view(c.out) == "null" ? 0 : 1) << c.command;
    }
}

}  // namespace
}  // namespace lekta::testing
