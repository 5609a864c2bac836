// update_book_details, update_metadata, set_series, series_marks and mark_series through the
// dispatcher.

#include "library_commands_harness.hpp"

namespace lekta::app {
namespace {

using Commands = lekta::testing::LibraryCommands;

// Wraps raw JSON pieces into arguments for book 1. Passing a different rest lets a case leave out
// or spoil the members beside the metadata.
std::string details(const std::string& metadata, const std::string& rest = R"("starred":true,"status":"reading","rating":4)") {
    return R"({"id":1,"details":{"metadata":)" + metadata + "," + rest + "}}";
}

// The title is raw JSON with its own quotes, and extra must begin with a comma because it is
// pasted in just before the closing brace.
std::string full_metadata(const std::string& title, const std::string& extra = "") {
    return R"({"title":)" + title + R"(,"authors":[],"identifiers":[],"tags":[])" + extra + "}";
}

// Book 1 starts with a series, a position and a date, so a test can tell a value that was kept
// from one that was cleared.
class Details : public Commands {
protected:
    void SetUp() override {
        Commands::SetUp();
        Metadata m = book_metadata("Dune", {"Frank Herbert"}, {"FANTASY"});
        m.series = "Saga";
        m.series_index = 1;
        m.published = "1965";
        add_book("u1", m);
    }
    // Returns the stored text itself, which lets tests compare the database with what a command
    // answered.
    std::string metadata() { return value_of("SELECT metadata FROM books WHERE id = 1"); }
};

// The title and date are trimmed, and authors lose blanks and repeats that differ only in case or
// outer spaces. Identifiers are left alone, so "isbn:1" and " isbn:1" both stay. A blank series
// becomes null and takes its position 3 with it. The unknown member is dropped, and the absent
// publisher is stored as null, since the whole metadata is replaced.
TEST_F(Details, UpdateBookDetailsNormalisesValidatesAndReplacesEverything) {
    const std::string answer = call(
        "update_book_details",
        details(R"({"title":"  Dune Messiah ","authors":["Frank Herbert"," frank herbert ",""],"identifiers":["isbn:1"," isbn:1"],)"
                R"("tags":["x"],"series":"   ","series_index":3,"published":" 1965-08 ","language":"en","extra":1})"));
    EXPECT_EQ(metadata(),
              R"({"title":"Dune Messiah","authors":["Frank Herbert"],"language":"en","publisher":null,"description":null,)"
              R"("identifiers":["isbn:1"," isbn:1"],"series":null,"series_index":null,"tags":["x"],"published":"1965-08"})");
    EXPECT_NE(answer.find(R"("starred":true,"status":"reading","rating":4)"), std::string::npos) << answer;
    // The answer must carry the stored metadata text unchanged, so a caller sees the normalised
    // values and not the ones it sent.
    EXPECT_NE(answer.find(R"("metadata":)" + metadata()), std::string::npos) << answer;
    EXPECT_TRUE(woke());
    // The same values again still count as a change.
    EXPECT_EQ(call("update_book_details", details(metadata())), answer);
    EXPECT_TRUE(woke());
    // Without a rating the stored rating goes; the answer is the book as it is now stored.
    const std::string cleared =
        call("update_book_details", details(full_metadata(R"("T")"), R"("starred":false,"status":"none","rating":null)"));
    // The rating 4 from the first call must not survive: this command replaces the whole set of
    // details.
    EXPECT_NE(cleared.find(R"("starred":false,"status":"none","rating":null)"), std::string::npos) << cleared;
    EXPECT_EQ(call("get_book", R"({"id":1})"), cleared);
    EXPECT_EQ(value_of("SELECT rating FROM books WHERE id = 1"), "NULL");
}

// The values are checked before the book is looked up: book 9 with a blank title reports the
// title, and only valid details reach "not found". A date needs a two-digit month and no time
// part, and the year 0999 is refused. Ratings 0 and 6 sit just outside the range on either side.
TEST_F(Details, UpdateBookDetailsRefusals) {
    const std::string before = metadata();
    const std::string args = "error:invalid args `details` for command `update_book_details`: ";
    struct Case {
        std::string args;
        std::string answer;
    } cases[] = {
        {details(full_metadata(R"("  ")")), "error:Title cannot be empty"},
        {details(full_metadata(R"("T")", R"(,"series_index":-1)")), "error:Series position must be a finite, non-negative number"},
        {details(full_metadata(R"("T")", R"(,"published":"1965-8")")), "error:Publication date must look like 1965, 1965-08 or 1965-08-01"},
        {details(full_metadata(R"("T")", R"(,"published":"1965-08-01T10:00")")), "error:Publication date must look like 1965, 1965-08 or 1965-08-01"},
        {details(full_metadata(R"("T")", R"(,"published":"0999")")), "error:Publication date must look like 1965, 1965-08 or 1965-08-01"},
        {details(full_metadata(R"("T")"), R"("starred":true,"status":"reading","rating":0)"), "error:Rating must be between 1 and 5"},
        {details(full_metadata(R"("T")"), R"("starred":true,"status":"reading","rating":6)"), "error:Rating must be between 1 and 5"},
        {details(full_metadata(R"("T")"), R"("starred":true,"status":"want-to-read")"),
         args + "unknown variant `want-to-read`, expected one of `none`, `want_to_read`, `reading`, `finished`"},
        {details(R"({"title":"T","authors":[],"identifiers":[]})"), args + "missing field `tags`"},
        {details(R"({"title":"T","title":"U","authors":[],"identifiers":[],"tags":[]})"), args + "duplicate field `title`"},
        {details(full_metadata(R"("T")"), R"("status":"none")"), args + "missing field `starred`"},
        {R"({"id":9,"details":{"metadata":)" + full_metadata(R"("T")") + R"(,"starred":true,"status":"none"}})",
         "error:not found: book 9"},
        {R"({"id":9,"details":{"metadata":)" + full_metadata(R"("")") + R"(,"starred":true,"status":"none"}})",
         "error:Title cannot be empty"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("update_book_details", c.args), c.answer) << c.args;
        // Checked in each round, so that no refusal, from argument reading to the book lookup,
        // counts as a change.
        EXPECT_FALSE(woke()) << c.args;
    }
    EXPECT_EQ(metadata(), before);
    // The three columns run together: star 0, status none, and "none" again in place of a null
    // rating.
    EXPECT_EQ(value_of("SELECT starred || status || ifnull(rating, 'none') FROM books WHERE id = 1"), "0nonenone");
}

// The patches pile up on one book, so each case starts from what the earlier ones left. A null
// series means no change, while an empty one clears the series and its position. Added tags are
// trimmed and compared without case: "Fantasy" meets FANTASY and is skipped, and "New" goes in
// once. Member names are case-sensitive, so "Title" is ignored.
TEST_F(Details, UpdateMetadataChangesOnlyWhatThePatchNames) {
    sql("UPDATE books SET starred = 1, rating = 3 WHERE id = 1");
    struct Case {
        const char* patch;
        const char* answer_part;  // a part of the answer, or the whole error
    } cases[] = {
        {R"({"add_tags":["Fantasy","fantasy","New"," new "]})", R"("tags":["FANTASY","New"])"},
        {R"({"series":null})", R"("series":"Saga","series_index":1.0)"},
        {R"({"series_index":2.5,"publisher":" Ace "})", R"("publisher":"Ace","description":null,"identifiers":[],"series":"Saga","series_index":2.5)"},
        {R"({"series":""})", R"("series":null,"series_index":null)"},
        {R"({"Title":"ignored"})", R"("title":"Dune")"},
        {R"({"title":" "})", "error:Title cannot be empty"},
        {R"({"add_tags":null})",
         "error:invalid args `patch` for command `update_metadata`: invalid type: null, expected a sequence"},
    };
    for (const auto& c : cases) {
        const std::string answer = call("update_metadata", std::string(R"({"id":1,"patch":)") + c.patch + "}");
        // An error is compared whole, but a success only by the part that the case is about,
        // because the answer holds the full book.
        if (std::string_view(c.answer_part).starts_with("error:")) EXPECT_EQ(answer, c.answer_part) << c.patch;
        else EXPECT_NE(answer.find(c.answer_part), std::string::npos) << c.patch << "\n" << answer;
        // A patch that changes nothing, such as the null series, still wakes.
        EXPECT_EQ(woke(), !answer.starts_with("error:")) << c.patch;
    }
    // The lookup comes first here, the reverse of update_book_details: a blank title for the
    // absent book 8 reports the book.
    EXPECT_EQ(call("update_metadata", R"({"id":8,"patch":{"title":""}})"), "error:not found: book 8");
    // Star 1 and rating 3 run together as "13": patching the metadata leaves both columns alone.
    EXPECT_EQ(value_of("SELECT starred || rating FROM books WHERE id = 1"), "13");
}

// Leaving the position out clears it and does not keep the old one, as the second case shows after
// position 0. With a null or blank series the position is dropped, yet a negative one is still
// refused even when no series is given. That check comes after the lookup, so book 5 reports "not
// found" despite its position of -1.
TEST_F(Details, SetSeriesSetsOrClearsSeriesAndPosition) {
    struct Case {
        const char* args;
        const char* answer_part;
    } cases[] = {
        {R"({"id":1,"series":" Foundation ","position":0})", R"("series":"Foundation","series_index":0.0)"},
        {R"({"id":1,"series":"Foundation"})", R"("series":"Foundation","series_index":null)"},
        {R"({"id":1,"series":"F","position":0.00001})", R"("series":"F","series_index":0.00001)"},
        {R"({"id":1,"series":"F","position":1e20})", R"("series":"F","series_index":1e20)"},
        {R"({"id":1,"series":null,"position":4})", R"("series":null,"series_index":null)"},
        {R"({"id":1,"series":"   ","position":4})", R"("series":null,"series_index":null)"},
        {R"({"id":1,"series":"S","position":-1})", "error:Series position must be a finite, non-negative number"},
        {R"({"id":1,"position":-1})", "error:Series position must be a finite, non-negative number"},
        {R"({"id":5,"series":"S","position":-1})", "error:not found: book 5"},
        {R"({"id":1,"series":3})", "error:invalid args `series` for command `set_series`: invalid type: integer `3`, expected a string"},
        {R"({"id":1,"position":"2"})", "error:invalid args `position` for command `set_series`: invalid type: string \"2\", expected f64"},
    };
    for (const auto& c : cases) {
        const std::string answer = call("set_series", c.args);
        if (std::string_view(c.answer_part).starts_with("error:")) EXPECT_EQ(answer, c.answer_part) << c.args;
        else EXPECT_NE(answer.find(c.answer_part), std::string::npos) << c.args << "\n" << answer;
        EXPECT_EQ(woke(), !answer.starts_with("error:")) << c.args;
    }
    // After all these calls the title and authors are as they were, so only the series members
    // were rewritten.
    EXPECT_NE(metadata().find(R"("title":"Dune","authors":["Frank Herbert"])"), std::string::npos);
}

// No books are added, since marks are kept by series name alone. An exact spelling is preferred,
// so "SAGA" finds its own row; otherwise a row differing only in ASCII case is used, and "sAGa"
// lands on "saga". É and é do not fold together, so "ÉLAN" becomes a new row beside "élan". A
// member left out keeps its stored value: starring "saga" leaves its status at reading.
TEST_F(Commands, SeriesMarksKeepOneSpellingPerSeries) {
    EXPECT_EQ(call("series_marks", "{}"), "[]");
    EXPECT_FALSE(woke());
    // Written straight into the table, because marking a new spelling through the command would
    // reuse the row already there. The status 'bogus' shows that an unknown stored value is read
    // as none.
    sql("INSERT INTO series_marks (name, starred, status) VALUES ('saga', 0, 'reading'), ('Saga', 1, 'bogus'), "
        "('SAGA', 0, 'none'), ('élan', 0, 'none')");
    struct Case {
        const char* args;
        const char* answer;
    } cases[] = {
        {R"({"name":"  saga ","starred":true})", R"({"name":"saga","starred":true,"status":"reading"})"},
        {R"({"name":"SAGA","status":"wtr"})", R"({"name":"SAGA","starred":false,"status":"want_to_read"})"},
        {R"({"name":"sAGa","starred":false})", R"({"name":"saga","starred":false,"status":"reading"})"},
        {R"({"name":"Saga","starred":false})", R"({"name":"Saga","starred":false,"status":"none"})"},
        {R"({"name":"ÉLAN","starred":true})", R"({"name":"ÉLAN","starred":true,"status":"none"})"},
        {R"({"name":"New","status":"read"})", R"({"name":"New","starred":false,"status":"finished"})"},
        {R"({"name":"Newer","starred":true,"status":null})", R"({"name":"Newer","starred":true,"status":"none"})"},
        {R"({"name":"New","status":"want-to-read"})", R"({"name":"New","starred":false,"status":"want_to_read"})"},
        {R"({"name":"New","status":"Reading"})", "error:invalid status"},
        {R"({"name":" \t"})", "error:Series name cannot be empty"},
        {R"({"name":"New","starred":"yes"})",
         "error:invalid args `starred` for command `mark_series`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("mark_series", c.args), c.answer) << c.args;
        // Each mark that is accepted wakes, and refused ones, such as the capitalised "Reading",
        // do not.
        EXPECT_EQ(woke(), !std::string_view(c.answer).starts_with("error:")) << c.args;
    }
    // The order ignores ASCII case, and the three spellings of saga follow the order in which they
    // were inserted. Plain byte order would put SAGA first among them.
    EXPECT_EQ(call("series_marks", "{}"),
              R"([{"name":"New","starred":false,"status":"want_to_read"},{"name":"Newer","starred":true,"status":"none"},)"
              R"({"name":"saga","starred":false,"status":"reading"},{"name":"Saga","starred":false,"status":"none"},)"
              R"({"name":"SAGA","starred":false,"status":"want_to_read"},{"name":"ÉLAN","starred":true,"status":"none"},)"
              R"({"name":"élan","starred":false,"status":"none"}])");
    // Listing the marks is a read and must not wake.
    EXPECT_FALSE(woke());
}

}  // namespace
}  // namespace lekta::app
