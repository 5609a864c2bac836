#include "core/library/library_leftovers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/temporary_file.hpp"
#include "library_fixture.hpp"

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

}  // namespace
}  // namespace lekta
