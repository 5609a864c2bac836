#include "core/library/library_leftovers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/base/temporary_file.hpp"
#include "library_fixture.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::digest_of;
using testing::TestLibrary;

std::string copy_name(char digit, const std::string& extension) {
    return "books/" + std::string(2, digit) + "/" + digest_of(digit) + "." + extension;
}

struct Leftover {
    std::string path;  // below the library folder
    bool older = true;  // last written before the sweep's start
    bool kept = true;
};

TEST(LibraryLeftovers, SweepRemovesOnlyWhatNothingNeedsOrWrites) {
    TestLibrary lib;
    const auto book = lib.add_book("5b1f2c3d-0000-4000-8000-000000000001", testing::titled("Kept"));
    lib.add_file(book, copy_name('a', "epub"), digest_of('a'));
    lib.run("INSERT INTO removed_books (uuid, removed_at, book, files, collections) VALUES "
            "('5b1f2c3d-0000-4000-8000-000000000002', 1, '{}', ?1, '[]')",
            R"([{"format":"epub","protection":"none","path":")" + copy_name('b', "epub") +
                R"(","size":1,"sha256":")" + digest_of('b') + R"("}])");
    lib.add_sync_item("book", "remote", R"({"u:)" + digest_of('c') + R"(":[true,1]})");

    const std::vector<Leftover> files{
        {copy_name('a', "epub")},                           // a file row's copy
        {copy_name('b', "epub")},                           // a removed book's copy
        {copy_name('c', "pdf")},                            // a copy the sync journal knows
        {copy_name('d', "epub"), true, false},              // nothing refers to it
        {copy_name('e', "epub"), false, true},              // maybe another process's import
        {"books/ff/notes.txt"},                             // not a stored copy's name
        {"books/.lekta-0123456789ab.part", true, false},    // a stopped import's copy
        {"books/dd/.lekta-0123456789ab.part", true, false},
        {"covers/5b1f2c3d-0000-4000-8000-000000000001.jpg"},  // the book's cover
        {"covers/5b1f2c3d-0000-4000-8000-000000000002.jpg"},  // a removed book's cover
        {"covers/5b1f2c3d-0000-4000-8000-000000000003.jpg", true, false},  // an unrecorded import's
        {"covers/5b1f2c3d-0000-4000-8000-000000000003-0123456789ab.jpg"},  // not an import's name
        {"covers/.lekta-0123456789ab.part", true, false},
    };
    const auto started = fs::file_time_type::clock::now();
    for (const auto& file : files) {
        const auto path = lib.write_file(file.path);
        fs::last_write_time(path, file.older ? started - 1h : started + 1min);
    }
    // A temporary file that a running writer holds is never taken, however old.
    auto writing = TemporaryFile::create(lib.folder() / "books");
    ASSERT_TRUE(writing);
    fs::last_write_time(writing->path(), started - 1h);

    const auto swept = sweep_library_leftovers(lib.library(), started);
    ASSERT_TRUE(swept) << core_error_display(swept.error());
    EXPECT_EQ(swept->temporary_files, 3u);
    EXPECT_EQ(swept->unreferenced_copies, 1u);
    EXPECT_EQ(swept->unreferenced_covers, 1u);
    for (const auto& file : files) EXPECT_EQ(fs::exists(lib.folder() / file.path), file.kept) << file.path;
    EXPECT_TRUE(fs::exists(writing->path()));
}

// A file is the library's only when a row names it exactly: by the very digest or uuid in its
// name, as a text, or by its name in the rows that keep cover paths.
TEST(LibraryLeftovers, SweepKeepsOnlyWhatRowsNameExactly) {
    TestLibrary lib;
    const std::string uuid = "5b1f2c3d-0000-4000-8000-0000000000";
    const auto book = lib.add_book(uuid + "11", testing::titled("Kept"));
    lib.add_file(book, copy_name('a', "epub"), digest_of('a'));
    // Rows whose keys differ from the files' names by case or by storage class.
    lib.add_file(book, "books/cc/elsewhere.epub", std::string(64, 'C'));
    lib.run("INSERT INTO files (book_id, format, protection, path, size, sha256) "
            "VALUES (?1, 'epub', 'none', 'books/88/elsewhere.epub', 1, CAST(?2 AS BLOB))",
            book, digest_of('8'));
    lib.add_book("5B1F2C3D-0000-4000-8000-000000000012", testing::titled("Upper case"));
    lib.run("UPDATE books SET cover_path = ?1 WHERE id = ?2", "covers/" + uuid + "14.jpg", book);
    lib.run("INSERT INTO removed_books (uuid, removed_at, book, files, collections) "
            "VALUES (?1, 1, ?2, '[]', '[]')",
            uuid + "15", R"({"cover_path":"covers/)" + uuid + R"(16.png"})");
    lib.run("INSERT INTO sync_covers (path, stamp, sha) VALUES (?1, '1', 'x')", "covers/" + uuid + "17.jpg");

    const std::vector<Leftover> files{
        {"books/aa/" + digest_of('a') + ".pdf"},                                // a file row's digest
        {"books/aa/" + std::string(63, 'a') + "b.epub", true, false},           // one digit off
        {copy_name('c', "epub"), true, false},                                  // a row has it in upper case
        {copy_name('8', "epub"), true, false},                                  // a row has its bytes
        {"covers/" + uuid + "10.jpg", true, false},                             // one digit off a book's uuid
        {"covers/5b1f2c3d-0000-4000-8000-000000000012.jpg", true, false},       // a book's in upper case
        {"covers/" + uuid + "14.jpg"},                                          // another book's cover
        {"covers/" + uuid + "16.png"},                                          // a removed book's record's
        {"covers/" + uuid + "17.jpg"},                                          // the sync journal's
    };
    const auto started = fs::file_time_type::clock::now();
    for (const auto& file : files) fs::last_write_time(lib.write_file(file.path), started - 1h);
    // A copy behind a link in books/ is not the library's to judge, however it is named.
    testing::TempFolder elsewhere;
    const auto linked = elsewhere / (digest_of('7') + ".epub");
    std::ofstream(linked) << "x";
    fs::last_write_time(linked, started - 1h);
    fs::create_directory_symlink(elsewhere.path(), lib.folder() / "books" / "77");

    const auto swept = sweep_library_leftovers(lib.library(), started);
    ASSERT_TRUE(swept) << core_error_display(swept.error());
    EXPECT_EQ(swept->temporary_files, 0u);
    EXPECT_EQ(swept->unreferenced_copies, 3u);
    EXPECT_EQ(swept->unreferenced_covers, 2u);
    for (const auto& file : files) EXPECT_EQ(fs::exists(lib.folder() / file.path), file.kept) << file.path;
    EXPECT_TRUE(fs::exists(linked));
}

// Many rows, as in any real library: every named file stays, every other one goes.
TEST(LibraryLeftovers, SweepOfManyFilesTellsEachNamedOneFromTheRest) {
    TestLibrary lib;
    const auto started = fs::file_time_type::clock::now();
    std::vector<Leftover> files;
    for (int i = 0; i < 600; ++i) {
        const bool named = i % 5 != 0;
        const std::string number = std::to_string(i);
        const std::string uuid = "00000000-0000-4000-8000-" + std::string(12 - number.size(), '0') + number;
        const std::string digest = sha256_hex(number);
        const std::string copy = "books/" + digest.substr(0, 2) + "/" + digest + ".epub";
        if (named) lib.add_file(lib.add_book(uuid, testing::titled(uuid)), copy, digest);
        files.push_back({copy, true, named});
        files.push_back({"covers/" + uuid + ".jpg", true, named});
    }
    for (const auto& file : files) fs::last_write_time(lib.write_file(file.path), started - 1h);

    const auto swept = sweep_library_leftovers(lib.library(), started);
    ASSERT_TRUE(swept) << core_error_display(swept.error());
    EXPECT_EQ(swept->unreferenced_copies, 120u);
    EXPECT_EQ(swept->unreferenced_covers, 120u);
    for (const auto& file : files) EXPECT_EQ(fs::exists(lib.folder() / file.path), file.kept) << file.path;
}

}  // namespace
}  // namespace lekta
