// Copying books onto an e-reader. The reader is a tmpfs mounted at /media/anna/KOBOeReader in a
// mount namespace of this test alone and listed as vfat in a test mount table; a size limit
// makes a full reader, a remount a read-only one, and a removed mount point a vanished one.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ereader/reader_copy.hpp"
#include "core/ereader/reader_drives.hpp"
#include "core/library/book_loading.hpp"
#include "fixture_books.hpp"
#include "run_tool.hpp"
#include "scoped_env.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::import_fixture;
using testing::read_whole_file;
using testing::write_whole_file;

const fs::path kDrive = "/media/anna/KOBOeReader";

class ReaderCopy : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(::mount("tmpfs", "/media", "tmpfs", 0, "size=1m"), 0);
        fs::create_directories(kDrive);
        env_.set("TMPDIR", temp_.path().string());
        list_drive("rw,nosuid,nodev");
    }
    void TearDown() override { ::umount2("/media", MNT_DETACH); }

    void mount_drive(const std::string& size = "16m") {
        ASSERT_EQ(::mount("tmpfs", kDrive.c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0);
    }
    void list_drive(const std::string& options) {
        write_whole_file(table_, "/dev/sdb1 " + kDrive.string() + " vfat " + options + " 0 0\n");
    }

    // A fixture book with this title and author, its files joined by the files of `more`.
    std::int64_t book(const std::string& fixture, const std::string& title, const std::string& author = "",
                      const std::vector<std::string>& more = {}) {
        const Book first = import_fixture(lib_, fixture);
        for (const std::string& other_fixture : more) {
            const Book other = import_fixture(lib_, other_fixture);
            lib_.run("UPDATE files SET book_id = ?1 WHERE book_id = ?2", first.id, other.id);
            lib_.run("DELETE FROM books WHERE id = ?1", other.id);
        }
        lib_.run("UPDATE books SET metadata = json_set(metadata, '$.title', ?1, '$.authors', json(?2)) WHERE id = ?3", title,
                 author.empty() ? std::string("[]") : "[\"" + author + "\"]", first.id);
        return first.id;
    }

    std::expected<CopyReport, std::string> copy(const std::vector<std::int64_t>& ids, const std::string& drive = kDrive) {
        std::vector<Book> books;
        for (std::int64_t id : ids) books.push_back(**load_book(lib_.library(), id));
        return copy_files_to_reader(books, drive, table_);
    }

    std::vector<std::string> on_reader() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(kDrive / "Books")) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Nothing a copy leaves behind: work folders, temporary files, companions.
    void expect_no_leftovers() {
        for (const auto& entry : fs::directory_iterator(temp_.path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("lekta-reader-")) << entry.path();
        }
        if (!fs::exists(kDrive / "Books")) return;
        for (const std::string& name : on_reader()) {
            EXPECT_FALSE(name.starts_with(".lekta-") || name.starts_with("._")) << name;
        }
    }

    testing::TestLibrary lib_;
    TempFolder temp_;
    TempFolder tables_;
    const fs::path table_ = tables_ / "mounts";
    testing::ScopedEnv env_;
};

TEST_F(ReaderCopy, FormatsNamesAndWarningsInBookOrder) {
    mount_drive();
    const auto harbour = book("pandoc-epub2.epub", "Harbour", "Anna");
    const auto lower = book("pandoc-epub3.epub", "harbour", "anna");
    const auto locked_epub_pdf = book("drm-adobe.epub", "Locked", "", {"book.pdf"});
    const auto azw3 = book("calibre.azw3", "Only AZW3");
    const auto drm = book("drm-rights.epub", "Protected");
    const auto mobi = book("calibre.mobi", "Pocket");
    const auto cbz = book("comic.cbz", "Comic?*", "Ann <A>");
    const auto txt = book("calibre.epub", "Plain", "", {"book.txt"});
    fs::remove((*load_book(lib_.library(), txt))->files[0].path);
    const auto missing = book("meta-dune.epub", "Gone");
    fs::remove((*load_book(lib_.library(), missing))->files[0].path);
    const auto unknown = book("font-obfuscated.epub", "Unread");
    lib_.run("UPDATE files SET protection = 'unknown' WHERE book_id = ?1", unknown);

    auto report = copy({harbour, lower, harbour, locked_epub_pdf, azw3, drm, mobi, cbz, txt, missing, unknown});
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->copied, 7u);
    EXPECT_EQ(report->already, 0u);
    EXPECT_EQ(report->warnings, (std::vector<std::string>{
                                    "\"Only AZW3\" has no file that e-readers can open.",
                                    "\"Protected\" is protected by DRM.",
                                    "\"Gone\" is missing its file on disk.",
                                    "\"Unread\" has a file that cannot be read.",
                                }));
    EXPECT_EQ(on_reader(), (std::vector<std::string>{"Comic-- - Ann -A-.cbz", "Harbour - Anna (3).epub", "Harbour - Anna.epub",
                                                     "Locked.pdf", "Plain.txt", "Pocket.mobi", "harbour - anna (2).epub"}));
    EXPECT_EQ(read_whole_file(kDrive / "Books" / "Locked.pdf"), read_whole_file(testing::kFixtureBooks / "book.pdf"));
    expect_no_leftovers();
}

TEST_F(ReaderCopy, WhatIsAlreadyThereIsNotWrittenAgain) {
    mount_drive();
    const auto paper = book("book.pdf", "Paper", "Anna");
    const auto story = book("calibre.epub", "Story", "Anna");
    // Books made by hand, with a companion that macOS left beside a file of that name.
    fs::create_directories(kDrive / "Books");
    write_whole_file(kDrive / "Books" / "._Story - Anna.epub", "companion");
    auto first = copy({paper, story});
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->copied, 2u);
    EXPECT_FALSE(fs::exists(kDrive / "Books" / "._Story - Anna.epub"));
    const auto pdf_time = fs::last_write_time(kDrive / "Books" / "Paper - Anna.pdf");
    const auto epub_time = fs::last_write_time(kDrive / "Books" / "Story - Anna.epub");
    ::usleep(20'000);

    // Writing the same book twice gives the same bytes, so both are found there.
    auto second = copy({paper, story});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->copied, 0u);
    EXPECT_EQ(second->already, 2u);
    EXPECT_EQ(fs::last_write_time(kDrive / "Books" / "Paper - Anna.pdf"), pdf_time);
    EXPECT_EQ(fs::last_write_time(kDrive / "Books" / "Story - Anna.epub"), epub_time);

    // An edit makes another copy, which replaces the old one under the same name.
    lib_.run("UPDATE books SET metadata = json_set(metadata, '$.description', 'Now with a description') WHERE id = ?1", story);
    lib_.run("UPDATE books SET metadata = json_set(metadata, '$.title', 'Story Edited') WHERE id = ?1", paper);
    write_whole_file(kDrive / "Books" / "Story - Anna.epub", "an older, different file");
    auto third = copy({story, paper});
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->copied, 2u);
    EXPECT_EQ(third->already, 0u);
    TempFolder calibre_config;
    const std::string meta = testing::run_tool("CALIBRE_CONFIG_DIRECTORY=" + testing::shell_quote(calibre_config.path().string()) +
                                               " ebook-meta " + testing::shell_quote((kDrive / "Books" / "Story - Anna.epub").string()));
    EXPECT_NE(meta.find("Now with a description"), std::string::npos) << meta;
    EXPECT_NE(meta.find("Anna"), std::string::npos) << meta;
    EXPECT_TRUE(fs::exists(kDrive / "Books" / "Story Edited - Anna.pdf"));
    expect_no_leftovers();
}

TEST_F(ReaderCopy, AFullReaderEndsTheLoopWithItsWarning) {
    mount_drive("1m");  // room for the two EPUBs of about 390 kB, not for the long TXT after them
    TempFolder big;
    std::string text = "The Long Letter\n\n";
    while (text.size() < 600'000) text += "The tide came in twice today, and twice it went out again. ";
    write_whole_file(big / "long.txt", text);
    const auto one = book("pandoc-epub2.epub", "One");
    const auto two = book("pandoc-epub3.epub", "Two");
    auto imported = import_book_file(lib_.library(), big / "long.txt");
    ASSERT_TRUE(imported);
    lib_.run("UPDATE books SET metadata = json_set(metadata, '$.title', 'Three') WHERE id = ?1", imported->book.id);
    const auto four = book("calibre.epub", "Four");
    const auto five = book("book.pdf", "Five");

    auto report = copy({one, two, imported->book.id, four, five});
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ(report->copied, 2u);
    EXPECT_EQ(report->warnings, std::vector<std::string>{"\"Three\" did not fit. The e-reader is full."});
    EXPECT_EQ(on_reader(), (std::vector<std::string>{"One.epub", "Two.epub"}));
    expect_no_leftovers();
}

TEST_F(ReaderCopy, AReaderThatIsGoneOrReadOnly) {
    const auto one = book("pandoc-epub2.epub", "One");
    // Listed, but its mount point was removed: nothing is made in its place.
    fs::remove(kDrive);
    EXPECT_EQ(copy({one}), std::unexpected(std::string(kReaderGoneText)));
    EXPECT_FALSE(fs::exists(kDrive));
    expect_no_leftovers();

    fs::create_directories(kDrive);
    mount_drive();
    EXPECT_EQ(copy({one}, "/media/anna/Other"), std::unexpected(std::string(kReaderGoneText)));
    list_drive("ro,nosuid");
    EXPECT_EQ(copy({one}), std::unexpected(std::string(kReaderGoneText)));
    EXPECT_FALSE(fs::exists(kDrive / "Books"));

    // Read-only in fact while the table still says otherwise.
    list_drive("rw");
    ASSERT_EQ(::mount(nullptr, kDrive.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(copy({one}), std::unexpected(std::string("io error: Read-only file system (os error 30)")));

    // With no books the folder is still made.
    ASSERT_EQ(::mount(nullptr, kDrive.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
    auto empty = copy({}, kDrive.string() + "/");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->copied + empty->already + empty->warnings.size(), 0u);
    EXPECT_TRUE(fs::is_directory(kDrive / "Books"));
    expect_no_leftovers();
}

}  // namespace
}  // namespace lekta
