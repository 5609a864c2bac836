// Choosing, naming and writing the files that go to a Kindle, with books made by pandoc and
// calibre imported into a real library, and the work folders they are written into.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/delivery/kindle_files.hpp"
#include "core/delivery/work_folder.hpp"
#include "core/library/book_loading.hpp"
#include "fixture_books.hpp"
#include "run_tool.hpp"
#include "scoped_env.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::TestLibrary;
using testing::import_fixture;

// Gives each test a library of its own and a private temporary folder, so that the work folders
// made during a test land in there and not in the system's.
class KindleFiles : public ::testing::Test {
protected:
    // kindle_work_dir builds its path from TMPDIR, so this has to be set before a test asks for a
    // folder.
    void SetUp() override { env_.set("TMPDIR", temp_.path().string()); }

    // The book as stored now.
    Book reload(std::int64_t id) {
        // The outer check is for a failed load, the inner one for a book that is not there. It
        // throws because ASSERT cannot be used in a function that returns a value; the test
        // framework reports the exception as a failure.
        auto loaded = load_book(lib_.library(), id);
        if (!loaded || !*loaded) throw std::runtime_error("book gone");
        return **loaded;
    }

    // Changes the stored record only. A Book already in memory keeps the old title until it is
    // loaded again, and the book's own file is not touched.
    void set_title(std::int64_t id, const std::string& title) {
        lib_.run("UPDATE books SET metadata = json_set(metadata, '$.title', ?1) WHERE id = ?2", title, id);
    }

    std::vector<std::string> names_in(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    TestLibrary lib_;
    TempFolder temp_;
    testing::ScopedEnv env_;
};

TEST_F(KindleFiles, CopiesAreNamedAfterTheTitleUniquelyAcrossLetterCase) {
    struct Case {
        std::string fixture;
        std::string title;
        std::string copy;
    };
    // The order matters, since a later book gets the number. "Harbour", "harbour" and "HARBOUR"
    // would be one name on a file system that ignores case, so the second and third get (2) and
    // (3) but keep their own letters. Slash and colon become dashes. A title with nothing usable
    // left gives "Untitled", twice here without a number because the extensions differ. An empty
    // copy name marks the book that is refused.
    const std::vector<Case> cases = {
        {"pandoc-epub2.epub", "Harbour", "Harbour.epub"},
        {"pandoc-epub3.epub", "harbour", "harbour (2).epub"},
        {"calibre.epub", "HARBOUR", "HARBOUR (3).epub"},
        {"book.pdf", "A/B: C", "A-B- C.pdf"},
        {"book.txt", " .. ", "Untitled.txt"},
        {"meta-dune.epub", "", "Untitled.epub"},
        {"drm-adobe.epub", "Locked", ""},
    };
    std::vector<Book> books;
    for (const Case& c : cases) {
        const Book imported = import_fixture(lib_, c.fixture);
        set_title(imported.id, c.title);
        books.push_back(reload(imported.id));
    }
    const fs::path folder = kindle_work_dir();
    // One refused book does not fail the call: the others are still copied, and the reason is
    // listed next to them.
    auto picked = pick_file_to_send(books, folder);
    ASSERT_TRUE(picked) << picked.error().message;
    std::vector<fs::path> expected;
    for (const Case& c : cases) {
        if (!c.copy.empty()) expected.push_back(folder / c.copy);
    }
    EXPECT_EQ(picked->files, expected);
    EXPECT_EQ(picked->refusals, std::vector<std::string>{"\"Locked\" is protected by DRM."});
    // A book without a title cannot carry its edits; its copy goes as it is, with a note.
    EXPECT_EQ(picked->notes, std::vector<std::string>{"\"\" was copied without your edits: Title cannot be empty."});
    // The PDF and the TXT are copied unchanged.
    EXPECT_EQ(testing::read_whole_file(folder / "A-B- C.pdf"), testing::read_whole_file(books[3].files[0].path));
    // The books stand in the order of the cases, so index 3 is the PDF and index 4 the TXT.
    EXPECT_EQ(testing::read_whole_file(folder / "Untitled.txt"), testing::read_whole_file(books[4].files[0].path));
}

TEST_F(KindleFiles, AnEpubCarriesTheEditedTitleAndAuthors) {
    const Book book = import_fixture(lib_, "calibre.epub");
    // Only the database gets the new title and authors. When they show up in the copy, they must
    // have been written into it while it was made.
    lib_.run("UPDATE books SET metadata = json_set(metadata, '$.title', 'Zażółć Edited', '$.authors', "
             "json_array('Edit Author', 'Second Author')) WHERE id = ?1",
             book.id);
    const fs::path folder = kindle_work_dir();
    auto picked = pick_file_to_send({reload(book.id)}, folder);
    ASSERT_TRUE(picked) << picked.error().message;
    ASSERT_EQ(picked->files, std::vector<fs::path>{folder / "Zażółć Edited.epub"});
    // An empty configuration folder keeps calibre settings on the machine from changing what
    // ebook-meta prints.
    TempFolder calibre_config;
    const std::string meta = testing::run_tool("CALIBRE_CONFIG_DIRECTORY=" + testing::shell_quote(calibre_config.path().string()) +
                                               " ebook-meta " + testing::shell_quote(picked->files[0].string()));
    EXPECT_NE(meta.find("Zażółć Edited"), std::string::npos) << meta;
    // ebook-meta joins authors with " & ", so this shows two separate authors in the stored order,
    // not one long name.
    EXPECT_NE(meta.find("Edit Author & Second Author"), std::string::npos) << meta;
}

TEST_F(KindleFiles, TheFileChoiceAndTheReasonsOfTheSecondLook) {
    // Each book is made of the files of these fixtures, in this order; then changed by `change`.
    struct Case {
        std::vector<std::string> fixtures;
        std::string change;  // SQL run with ?1 the book's id, or "missing epub"
        std::string sent;    // the copy's extension, or the refusal's reason
    };
    // Protected EPUBs are passed over for a PDF or TXT of the same book. When nothing can be sent,
    // the reason follows the best candidate: a protected EPUB next to a MOBI is reported as
    // protected, not as lacking a suitable format.
    const std::vector<Case> cases = {
        {{"drm-adobe.epub", "book.pdf"}, "", "pdf"},
        {{"drm-rights.epub", "calibre.mobi"}, "", "is protected by DRM."},
        {{"calibre.mobi", "calibre.azw3"}, "", "has no EPUB, PDF or TXT file, which Send to Kindle needs."},
        {{"comic.cbz"}, "", "has no EPUB, PDF or TXT file, which Send to Kindle needs."},
        {{"pandoc-epub2.epub"}, "UPDATE files SET protection = 'unknown' WHERE book_id = ?1", "has a file that cannot be read."},
        {{"pandoc-epub3.epub", "book.txt"}, "missing epub", "txt"},
        {{"calibre.epub"}, "missing epub", "is missing its file on disk."},
        // Only the first unprotected EPUB is looked at: a second one is never tried.
        {{"meta-dune.epub", "font-obfuscated.epub", "book.pdf"}, "missing epub", "pdf"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixtures[0] + " " + c.change);
        // A new library for each case, so that merged or deleted books do not affect the next one.
        TestLibrary lib;
        const Book first = import_fixture(lib, c.fixtures[0]);
        for (std::size_t i = 1; i < c.fixtures.size(); ++i) {
            const Book other = import_fixture(lib, c.fixtures[i]);
            // Importing makes one book per file, so the other book's file is moved over to the
            // first. This comes before the delete, when the file no longer belongs to the book
            // being removed.
            lib.run("UPDATE files SET book_id = ?1 WHERE book_id = ?2", first.id, other.id);
            lib.run("DELETE FROM books WHERE id = ?1", other.id);
        }
        // Deletes the file on disk but leaves its database row, so the book still claims to have
        // it. Only the first fixture's file goes.
        if (c.change == "missing epub") fs::remove(first.files[0].path);
        else if (!c.change.empty()) lib.run(c.change, first.id);
        // The number makes each title predictable: the first case must give "Book 1.pdf".
        lib.run("UPDATE books SET metadata = json_set(metadata, '$.title', ?1) WHERE id = ?2", "Book " + std::to_string(++n), first.id);
        auto book = load_book(lib.library(), first.id);
        ASSERT_TRUE(book && *book);
        const fs::path folder = kindle_work_dir();
        auto picked = pick_file_to_send({**book}, folder);
        ASSERT_TRUE(picked) << picked.error().message;
        // An extension has no space in it and a reason does, which tells the two kinds of
        // expectation apart.
        if (c.sent.find(' ') == std::string::npos) {
            EXPECT_EQ(picked->files, std::vector<fs::path>{folder / ("Book " + std::to_string(n) + "." + c.sent)});
            EXPECT_TRUE(picked->refusals.empty());
        } else {
            EXPECT_TRUE(picked->files.empty());
            EXPECT_EQ(picked->refusals, std::vector<std::string>{"\"Book " + std::to_string(n) + "\" " + c.sent});
        }
    }
}

TEST_F(KindleFiles, TheExtensionComesFromTheFormatNotTheStoredName) {
    const Book book = import_fixture(lib_, "book.pdf");
    const fs::path upper = lib_.folder() / "books" / "SHOUTED.PDF";
    fs::copy_file(book.files[0].path, upper);
    // The stored path now ends in .PDF while the format recorded at import stays the same, so the
    // lower-case extension expected below can only come from the format.
    lib_.run("UPDATE files SET path = ?1 WHERE book_id = ?2", upper.string(), book.id);
    set_title(book.id, "Shouted");
    const fs::path folder = kindle_work_dir();
    auto picked = pick_file_to_send({reload(book.id)}, folder);
    ASSERT_TRUE(picked) << picked.error().message;
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"Shouted.pdf"});
}

TEST_F(KindleFiles, WorkFoldersArePrivateAndTheSharedFolderMustBeTheUsersOwn) {
    const fs::path shared = temp_ / "lekta-send-to-kindle";
    // An empty list still makes the folder; only this user may enter it.
    const fs::path folder = kindle_work_dir();
    EXPECT_EQ(folder.parent_path(), shared);
    EXPECT_EQ(folder.filename().string().size(), 36u);
    auto empty = pick_file_to_send({}, folder);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->files.empty() && empty->refusals.empty() && empty->notes.empty());
    // lstat looks at the path itself and would not follow a link. The mask 07777 takes in the
    // set-id and sticky bits too, so the mode must be exactly 0700.
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A name that exists is never taken over.
    auto again = pick_file_to_send({}, folder);
    // The second call gets the folder made by the first. Refusing it keeps two deliveries from
    // mixing their files.
    ASSERT_FALSE(again);
    EXPECT_EQ(core_error_display(again.error()), "io error: File exists (os error 17)");

    // A shared folder that is a link, a file, or another user's folder is refused.
    TempFolder elsewhere;
    fs::remove_all(shared);
    fs::create_directory_symlink(elsewhere.path(), shared);
    auto linked = pick_file_to_send({}, kindle_work_dir());
    ASSERT_FALSE(linked);
    EXPECT_EQ(core_error_display(linked.error()), "io error: Not a directory (os error 20)");
    // Nothing was created through the link before it was refused.
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
    // Removes the link itself, not the folder it points to.
    fs::remove(shared);
    testing::write_whole_file(shared, "");
    EXPECT_FALSE(pick_file_to_send({}, kindle_work_dir()));
    fs::remove(shared);
    fs::create_directory(shared);
    // Giving a folder to another user needs root rights, so the test has to run with them. Such a
    // process could normally write there anyway, which means the refusal below comes from a check
    // of the owner and not from the system.
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    auto foreign = pick_file_to_send({}, kindle_work_dir());
    ASSERT_FALSE(foreign);
    EXPECT_EQ(core_error_display(foreign.error()), "io error: Permission denied (os error 13)");
    // The refusal comes before anything is made inside the folder.
    EXPECT_TRUE(fs::is_empty(shared));

    // An empty TMPDIR is no folder: the system's own is used.
    env_.set("TMPDIR", "");
    EXPECT_EQ(kindle_work_dir().parent_path(), fs::path("/tmp/lekta-send-to-kindle"));
    // No value removes the variable, which differs from the empty one tested above; both lead to
    // /tmp.
    env_.set("TMPDIR", std::nullopt);
    EXPECT_EQ(system_temp_folder(), fs::path("/tmp"));
}

}  // namespace
}  // namespace lekta
