// Borrowed books through the real dispatcher: a loan's EPUB (made by pandoc and by calibre)
// downloaded from the test account server, read like any open book, and deleted on closing.
#include "app/circles/borrowed_books.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "account_client_fixture.hpp"
#include "app/circles/circles_commands.hpp"
#include "app/circles/shelf_steps.hpp"
#include "app/commands/book_open_commands.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "circle_accounts.hpp"
#include "command_call.hpp"
#include "core/base/replacing_file.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

namespace fs = std::filesystem;
using testing::answering;
using testing::scripted;

// Drives the borrowed book commands as JSON calls through a dispatcher and checks both the answer
// and what is left on disk. SetUp lets ada share a book and bob borrow it, then clears the
// server's request log so that a test sees just its own requests. The open, close and read helpers
// paste their values into the JSON arguments and return the answer as text, with error: in front
// of a failure. Tests script the next download where they need special bytes, then compare
// loan_file() with what read returns for the same file id.
std::string file_bytes(const fs::path& path) {
    auto bytes = read_file_bytes(path);
    if (!bytes) throw std::runtime_error(path.string() + ": " + bytes.error().message);
    return std::move(*bytes);
}

class BorrowedBooks : public testing::CircleAccounts {
  protected:
    void SetUp() override {
        CircleAccounts::SetUp();
        pandoc = file_bytes(fs::path(LEKTA_FIXTURES_DIR) / "pandoc-epub3.epub");
        calibre = file_bytes(fs::path(LEKTA_FIXTURES_DIR) / "calibre.epub");
        state = std::make_shared<AppState>();
        CommandTable table;
        // Both callbacks capture the fixture and run when they are called, so they use bob's
        // session and the library folder as they are at that moment. The base SetUp must already
        // have signed bob up.
        register_circles_commands(table, {.access = [this] { return bob(); },
                                          .borrowed_folder = [this] { return borrowed(); }});
        register_book_open_commands(table);
        dispatcher = std::make_unique<Dispatcher>(std::make_shared<CommandTable>(std::move(table)));
        dispatcher->manage(state);

        // Bob borrows ada's book in their family.
        const std::string circle = circle_of_ada_and_bob("family");
        ada_has_book("u-dune", pandoc, "cover");
        ASSERT_TRUE(share_books_blocking(ada(), circle, {"u-dune"}, true));
        // Borrowing names the owner as the shelf does, so bob reads the shelf first and passes
        // that value on.
        const std::string owner =
            value_of(circle_shelf_blocking(bob(), circle))["books"][0]["owner"];
        loan = value_of(borrow_book_blocking(bob(), circle, owner, "u-dune"))["loan"];
        // Without this the sharing, shelf and borrowing requests would count too, and the first
        // open could not be checked as exactly one request.
        server.clear_requests();
    }

    // The fixture does not create this folder, so a test can tell from its absence that a command
    // wrote nothing.
    fs::path borrowed() const { return library.path() / "borrowed"; }
    fs::path loan_file() const { return borrowed() / (loan + ".epub"); }

    std::string call(const std::string& name, const std::string& args) {
        return testing::call_command(*dispatcher, name, args, std::chrono::seconds(120));
    }
    // The loan id is not escaped, so it must hold no quote or backslash, or the arguments stop
    // being JSON.
    std::string open(const std::string& loan_id, std::int64_t file_id) {
        return call("open_borrowed",
                    R"({"loan":")" + loan_id + R"(","fileId":)" + std::to_string(file_id) + "}");
    }
    std::string close(const std::string& loan_id, std::int64_t file_id) {
        return call("close_borrowed",
                    R"({"loan":")" + loan_id + R"(","fileId":)" + std::to_string(file_id) + "}");
    }
    std::string read(std::int64_t file_id, const std::string& path) {
        return call("read_book_file",
                    R"({"fileId":)" + std::to_string(file_id) + R"(,"path":")" + path + R"("})");
    }

    testing::TempFolder library;
    std::string pandoc, calibre, loan;
    std::shared_ptr<AppState> state;
    // Declared last and so destroyed first, while the members its callbacks reach through the
    // fixture are still alive.
    std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(BorrowedBooks, OpenReadAndClose) {
    const nlohmann::json opened = nlohmann::json::parse(open(loan, -1));
    EXPECT_EQ(opened["file_id"], -1);
    EXPECT_EQ(file_bytes(loan_file()), pandoc);
    const std::string opf_path = opened["opf_path"];
    EXPECT_NE(opened["opf"].get<std::string>().find("<package"), std::string::npos);
    EXPECT_EQ(read(-1, opf_path), "bytes:" + opened["opf"].get<std::string>());
    // Still one request after a read: the book's files come from the downloaded EPUB, not from the
    // server.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/v1/loans/" + loan + "/file");

    // The same loan again: one file, holding the second download (here calibre's EPUB).
    server.override_next(answering(scripted(200, calibre, "application/epub+zip")));
    const nlohmann::json again = nlohmann::json::parse(open(loan, -1));
    EXPECT_EQ(file_bytes(loan_file()), calibre);
    // A count of 1 also rules out a temporary file left beside the replaced EPUB.
    EXPECT_EQ(std::distance(fs::directory_iterator(borrowed()), fs::directory_iterator()), 1);
    const std::string calibre_opf = again["opf_path"];
    EXPECT_EQ(read(-1, calibre_opf), "bytes:" + again["opf"].get<std::string>());
    // The sizes map paths inside the EPUB to byte counts. A file of 100 bytes must read as 106
    // characters, six of them the bytes: prefix.
    for (const auto& [path, size] : again["sizes"].items())
        EXPECT_EQ(read(-1, path).size(), std::string("bytes:").size() + size.get<std::size_t>())
            << path;

    EXPECT_EQ(close(loan, -1), "null");
    EXPECT_FALSE(fs::exists(loan_file()));
    EXPECT_EQ(read(-1, calibre_opf), "error:this book is not open");
    // Closed twice: the file is already gone.
    EXPECT_EQ(close(loan, -1), "null");
}

// Closing does two things, forgetting the file id and deleting the loan's file, and the steps here
// show that each happens without the other.
TEST_F(BorrowedBooks, ClosingForgetsTheIdAndDeletesTheFile) {
    ASSERT_TRUE(open(loan, -2).starts_with("{"));
    // An id that is not open still deletes the loan's file.
    EXPECT_EQ(close(loan, -7), "null");
    EXPECT_FALSE(fs::exists(loan_file()));
    // An invalid loan id forgets the file id all the same.
    ASSERT_TRUE(open(loan, -2).starts_with("{"));
    // The id would lead out of the borrowed folder, so no path is made from it and the EPUB stays,
    // as checked below.
    EXPECT_EQ(close("../" + loan, -2), "error:invalid id");
    EXPECT_EQ(read(-2, "mimetype"), "error:this book is not open");
    EXPECT_TRUE(fs::exists(loan_file()));
    // A positive id is accepted too: it is only forgotten.
    EXPECT_EQ(close(loan, 3), "null");
    // A deletion that fails for another reason than a missing file says why.
    fs::remove(loan_file());
    // A folder with something inside takes the EPUB's place, because an empty one could simply be
    // removed.
    fs::create_directories(loan_file() / "inside");
    EXPECT_EQ(close(loan, -2), "error:Directory not empty (os error 39)");
}

TEST_F(BorrowedBooks, RefusedBeforeAnyRequest) {
    // The first two rows pair a good loan with a file id that is not negative. The others pair -1
    // with a bad loan id: empty, 41 characters long, or holding a slash, dot, space or non-ASCII
    // letter.
    const struct {
        std::string loan;
        std::int64_t file_id;
    } cases[] = {
        {loan, 0},  {loan, 1},   {"", -1},   {std::string(41, 'l'), -1}, {"a/b", -1}, {"a.b", -1},
        {"..", -1}, {"l 1", -1}, {"lé", -1},
    };
    for (const auto& [loan_id, file_id] : cases) {
        EXPECT_EQ(open(loan_id, file_id), "error:invalid id") << loan_id << " " << file_id;
        // Rows with -1 fail on their loan id. Ids 0 and 1 come with a good loan, and closing
        // accepts them although there is no file to delete.
        EXPECT_EQ(close(loan_id, file_id), file_id < 0 ? "error:invalid id" : "null") << loan_id;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(borrowed()));
    EXPECT_TRUE(call("open_borrowed", R"({"loan":"l1"})")
                    .starts_with("error:invalid args `fileId` for command `open_borrowed`"));
    EXPECT_TRUE(call("open_borrowed", R"({"loan":1,"fileId":-1})")
                    .starts_with("error:invalid args `loan` for command `open_borrowed`"));
}

TEST_F(BorrowedBooks, FilesThatCannotBeRead) {
    // Empty: not in the account yet, and nothing is written.
    server.override_next(answering(scripted(200, "", "application/epub+zip")));
    EXPECT_EQ(
        open(loan, -1),
        "error:This file is not in your Lekta Account yet. Open Lekta on the device that has it.");
    EXPECT_FALSE(fs::exists(borrowed()));

    // Exactly 95 MiB is taken (and then is no EPUB); one byte more is refused.
    server.override_next(
        answering(test_server::ScriptedAnswer::filler(200, kLoanFileByteLimit, 'e')));
    const std::string not_epub = open(loan, -1);
    EXPECT_TRUE(not_epub.starts_with("error:")) << not_epub.substr(0, 200);
    // The download is stored before it is read as an EPUB, so the file is there although opening
    // failed, and the file id was not registered.
    EXPECT_EQ(fs::file_size(loan_file()), kLoanFileByteLimit);
    EXPECT_EQ(read(-1, "mimetype"), "error:this book is not open");
    server.override_next(
        answering(test_server::ScriptedAnswer::filler(200, kLoanFileByteLimit + 1, 'e')));
    EXPECT_TRUE(open(loan, -1).starts_with("error:"));
    EXPECT_EQ(fs::file_size(loan_file()), kLoanFileByteLimit)
        << "the earlier download stays as it was";

    server.override_next(answering(scripted(404, R"({"error":"loan"})")));
    EXPECT_EQ(open(loan, -1), "error:That loan has ended.");
    // The folder cannot be made: a file stands where it should be.
    fs::remove_all(borrowed());
    // A plain file now has the folder's name, so the error comes from the file system and not from
    // the server.
    std::ofstream(borrowed()) << "in the way";
    const std::string blocked = open(loan, -1);
    EXPECT_EQ(blocked, "error:Not a directory (os error 20)");
}

}  // namespace
}  // namespace lekta::app
