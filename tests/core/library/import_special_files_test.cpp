// Importing paths that are not plain book files: each is refused with a clear error, leaves
// nothing in the library, and the next import works.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/base/sha256.hpp"
#include "core/base/step_hook.hpp"
#include "core/library/import_book.hpp"
#include "library_fixture.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"
#include "zip_builder.hpp"

namespace lekta {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::TempFolder;
using testing::TestLibrary;

const fs::path kBooks = LEKTA_FIXTURES_DIR;

std::string package_titled(const std::string& title) {
    return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
           title + "</dc:title></metadata><manifest/></package>";
}

// Every file below the library's books/ and covers/ folders.
std::vector<std::string> stored_files(const TestLibrary& lib) {
    std::vector<std::string> found;
    for (const char* folder : {"books", "covers"})
        for (const auto& item : fs::recursive_directory_iterator(lib.folder() / folder))
            if (!item.is_directory()) found.push_back(fs::relative(item.path(), lib.folder()).string());
    return found;
}

// Keeps the process's file-size limit low for its lifetime, as a user's `ulimit -f` would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

std::function<void(std::string_view)> on_step;
void call_on_step(std::string_view step) {
    if (on_step) on_step(step);
}

struct SpecialFile {
    std::string name;
    // Makes the path to import in the folder.
    std::function<fs::path(const fs::path& folder)> make;
    // Acceptable error texts; {path} stands for the path.
    std::vector<std::string> errors;
};

TEST(ImportSpecialFiles, RefusedClearlyAndTheNextImportWorks) {
    const std::vector<SpecialFile> files{
        {"named pipe", [](const fs::path& folder) {
             const auto path = folder / "pipe.epub";
             EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
             return path;
         }, {"'{path}' is a named pipe, not a file"}},
        {"folder", [](const fs::path& folder) {
             fs::create_directories(folder / "folder.epub");
             return folder / "folder.epub";
         }, {"'{path}' is a folder, not a file"}},
        {"link to /dev/zero", [](const fs::path& folder) {
             fs::create_symlink("/dev/zero", folder / "zero.pdf");
             return folder / "zero.pdf";
         }, {"'{path}' is a device, not a file"}},
        // Refused before any byte is copied, by the disk's free space or the size limit.
        {"40 GB sparse file", [](const fs::path& folder) {
             const auto path = folder / "sparse.pdf";
             testing::write_whole_file(path, "%PDF-1.4\n");
             fs::resize_file(path, std::uintmax_t{40} << 30);
             return path;
         }, {"io error: File too large (os error 27)", "io error: No space left on device (os error 28)"}},
        {"missing", [](const fs::path& folder) { return folder / "missing.epub"; },
         {"io error: No such file or directory (os error 2)"}},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        TestLibrary lib;
        TempFolder outside;
        const auto path = file.make(outside.path());
        const FileSizeLimit limit(rlim_t{1} << 30);
        const auto refused = import_book_file(lib.library(), path);
        ASSERT_FALSE(refused);
        std::vector<std::string> expected;
        for (std::string text : file.errors) {
            if (const auto at = text.find("{path}"); at != std::string::npos) text.replace(at, 6, path.string());
            expected.push_back(text);
        }
        EXPECT_NE(std::find(expected.begin(), expected.end(), core_error_display(refused.error())), expected.end())
            << core_error_display(refused.error());
        EXPECT_EQ(stored_files(lib), std::vector<std::string>{});
        EXPECT_EQ(lib.integer_of("SELECT count(*) FROM books"), 0);

        const auto next = import_book_file(lib.library(), kBooks / "book.pdf");
        ASSERT_TRUE(next) << core_error_display(next.error());
        EXPECT_TRUE(next->created);
    }
}

// The source is replaced by another book once its bytes are copied: the book is made from the
// bytes that were hashed and stored, not from what the path holds later.
TEST(ImportSpecialFiles, FileSwappedDuringImportStoresOneBookWhole) {
    TestLibrary lib;
    TempFolder outside;
    const auto path = outside / "book.epub";
    testing::write_epub(path, "content.opf", package_titled("First"));
    const std::string first = read_whole_file(path);
    testing::write_epub(outside / "other.epub", "content.opf", package_titled("Second"),
                        {{"META-INF/rights.xml", "<rights/>"}});

    set_step_hook(call_on_step);
    on_step = [&](std::string_view step) {
        if (step == "import source copied") fs::rename(outside / "other.epub", path);
    };
    const auto imported = import_book_file(lib.library(), path);
    on_step = nullptr;
    set_step_hook(nullptr);

    ASSERT_TRUE(imported) << core_error_display(imported.error());
    EXPECT_FALSE(fs::exists(outside / "other.epub"));
    EXPECT_EQ(imported->book.metadata.title, "First");
    ASSERT_EQ(imported->book.files.size(), 1u);
    EXPECT_EQ(imported->book.files[0].protection, Protection::none);
    EXPECT_EQ(imported->book.files[0].sha256, sha256_hex(first));
    EXPECT_EQ(read_whole_file(lib.folder() / lib.text_of("SELECT path FROM files")), first);
}

}  // namespace
}  // namespace lekta
