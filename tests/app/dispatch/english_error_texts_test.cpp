// Error texts reach the page in English under any desktop locale, since the page translates
// the English texts row by row. The locales are compiled privately with localedef.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "app/dispatch/blocking_pool.hpp"
#include "app/dispatch/command_table.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "core/base/error.hpp"
#include "core/books/zip.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

using lekta::testing::TempFolder;

class EnglishErrorTexts : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        // Made once for each locale parameter and shared by the tests that run under it, since
        // compiling a locale is slow compared with the tests.
        locales_ = new TempFolder();
        for (const char* name : {"pl_PL", "de_DE"}) {
            // With -c localedef writes its output despite warnings, and "|| true" hides its exit
            // status. A locale that could not be made shows up in SetUp, where setlocale gives
            // null.
            lekta::testing::run_tool(std::string("localedef -c -i ") + name + " -f UTF-8 " +
                                     lekta::testing::shell_quote((locales_->path() / (std::string(name) + ".UTF-8")).string()) +
                                     " 2>/dev/null || true");
        }
        // The C library searches LOCPATH when setlocale runs, so it has to be set before SetUp.
        setenv("LOCPATH", locales_->path().c_str(), 1);
        // LANGUAGE outranks the locale when messages are translated, so a value inherited from the
        // desktop could bring texts in another language than the one under test.
        unsetenv("LANGUAGE");
    }
    static void TearDownTestSuite() {
        // Leave the private locale before its folder and LOCPATH go.
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
        delete locales_;
    }
    // localedef makes only the locale. The translated messages come from the C library's catalogs
    // on the machine, and without them the strerror check stops the test rather than letting it
    // pass for nothing.
    void SetUp() override {
        const std::string name = std::string(GetParam()) + ".UTF-8";
        ASSERT_NE(std::setlocale(LC_ALL, name.c_str()), nullptr) << name;
        // The desktop's language really is in force for the C library.
        ASSERT_STRNE(std::strerror(ENOENT), "No such file or directory");
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }

    static inline TempFolder* locales_ = nullptr;
};

// Carries the texts from the thread that made them to the one that checks them.
struct Texts {
    std::string missing, denied, full, folder, zip, strerror_text;
};

// Has to run on the thread under test: strerror follows the locale of the thread that calls it, so
// texts made elsewhere would prove nothing.
Texts texts_here() {
    Texts texts;
    texts.missing = core_error_display(CoreError::io(ENOENT));
    texts.denied = core_error_display(CoreError::io(std::error_code(EACCES, std::system_category())));
    texts.full = core_error_display(CoreError::io(ENOSPC));
    texts.folder = core_error_display(CoreError::io(EISDIR));
    auto archive = ZipArchive::open("/nonexistent/lekta/book.epub");
    texts.zip = archive ? std::string("opened") : core_error_display(archive.error());
    texts.strerror_text = std::strerror(ENOENT);
    return texts;
}

void expect_english(const Texts& texts) {
    EXPECT_EQ(texts.missing, "io error: No such file or directory (os error 2)");
    EXPECT_EQ(texts.denied, "io error: Permission denied (os error 13)");
    EXPECT_EQ(texts.full, "io error: No space left on device (os error 28)");
    EXPECT_EQ(texts.folder, "io error: Is a directory (os error 21)");
    // Only a part is compared, because the zip code words the rest of its message itself.
    EXPECT_NE(texts.zip.find("No such file or directory"), std::string::npos) << texts.zip;
    EXPECT_EQ(texts.strerror_text, "No such file or directory");
}

TEST_P(EnglishErrorTexts, OnThePoolThatRunsCommandBodies) {
    std::promise<Texts> made;
    BlockingPool::shared().submit([&made] { made.set_value(texts_here()); });
    // get() blocks until the pool has run the job.
    expect_english(made.get_future().get());
}

TEST_P(EnglishErrorTexts, InABodyAnsweredOnTheSpot) {
    auto table = std::make_shared<CommandTable>();
    table->add("spot_texts", RunsOn::Spot, [](const CommandContext&) {
        const Texts texts = texts_here();
        // Checked inside the body, while whatever the dispatcher set up for it is still in force.
        expect_english(texts);
        return null_reply();
    });
    Dispatcher dispatcher(table);
    ASSERT_TRUE(dispatcher.run("spot_texts", "{}", [](CommandReply) {}));
    // The UI thread keeps the desktop's language outside command bodies.
    EXPECT_STRNE(std::strerror(ENOENT), "No such file or directory");
}

INSTANTIATE_TEST_SUITE_P(DesktopLocales, EnglishErrorTexts, ::testing::Values("pl_PL", "de_DE"));

}  // namespace
}  // namespace lekta::app
