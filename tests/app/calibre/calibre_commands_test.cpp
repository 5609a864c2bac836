// import_calibre end to end: lekta-dispatch runs it through the real setup and dispatcher on
// calibre libraries made by calibredb, with its progress events on standard error; and in
// process, the sync task's wake-up.
#include "app/calibre/calibre_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/dispatcher.hpp"
#include "command_call.hpp"
#include "core/db/library.hpp"
#include "run_tool.hpp"
#include "temp_folder.hpp"

namespace lekta::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::read_whole_file;
using testing::shell_quote;
using testing::TempFolder;

const fs::path kCalibre = fs::path(LEKTA_FIXTURES_DIR) / "calibre";

// The JSON library does the escaping, so any characters in the path reach the command intact.
std::string path_args(const fs::path& path) { return nlohmann::json{{"path", path.string()}}.dump(); }

struct Dispatched {
    int status;
    std::string out;
    std::vector<std::string> events;  // the "event ..." lines of standard error
};

// The library folder lasts for one test, so a second import in the same test meets the books of
// the first.
class ImportCalibreTool : public ::testing::Test {
protected:
    Dispatched dispatch(const std::string& args) {
        // The two streams go to separate files, so the report can be compared alone. The order of
        // events against the report is therefore not visible here.
        const std::string command = "LEKTA_LIBRARY=" + shell_quote(library_.path().string()) +
                                    " HOME=" + shell_quote(home_.path().string()) + " LEKTA_CALIBRE_DEBUG=/nonexistent " +
                                    shell_quote(std::string(LEKTA_BINARY_DIR) + "/app/lekta-dispatch") +
                                    " import_calibre " + shell_quote(args) + " > " +
                                    shell_quote((scratch_ / "out").string()) + " 2> " +
                                    shell_quote((scratch_ / "err").string());
        const int raw = std::system(command.c_str());
        Dispatched run{WEXITSTATUS(raw), read_whole_file(scratch_ / "out"), {}};
        // Takes off the one line break that ends the output, so the expected text can be the bare
        // report.
        if (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
        // Standard error may hold other lines as well; only events are kept for comparison.
        std::istringstream err(read_whole_file(scratch_ / "err"));
        for (std::string line; std::getline(err, line);) {
            // The sync task's status reports come when they come; they are not the import's.
            if (line.starts_with("event ") && !line.starts_with("event sync ")) run.events.push_back(line);
        }
        return run;
    }

    TempFolder library_;
    TempFolder home_;
    TempFolder scratch_;
};

// The events of an import of `total` books, each line led by `lead`.
std::vector<std::string> progress_lines(int total, const std::string& lead = "event ") {
    std::vector<std::string> lines;
    // Counts from 1, as an import sends no event before its first book. A total of 0 therefore
    // gives an empty list.
    for (int done = 1; done <= total; ++done) {
        lines.push_back(lead + "calibre-import-progress {\"done\":" + std::to_string(done) +
                        ",\"total\":" + std::to_string(total) + "}");
    }
    return lines;
}

TEST_F(ImportCalibreTool, ReportsAndEventsAreExact) {
    const auto first = dispatch(path_args(kCalibre / "main"));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, R"({"books_seen":5,"books_created":3,"files_imported":6,"skipped_missing":1,"errors":[],)"
                         R"("warnings":[]})");
    // Progress counts the books seen, so there are five events although only three books were
    // created.
    EXPECT_EQ(first.events, progress_lines(5));

    const auto second = dispatch(path_args(kCalibre / "main"));
    EXPECT_EQ(second.status, 0);
    // The second run on the same library creates no book, yet files_imported is 6 again. That
    // number therefore does not tell how much is new.
    EXPECT_EQ(second.out, R"({"books_seen":5,"books_created":0,"files_imported":6,"skipped_missing":1,"errors":[],)"
                          R"("warnings":[]})");
    EXPECT_EQ(second.events, progress_lines(5));
    EXPECT_EQ(testing::run_sqlite3(library_ / "lekta.db", "PRAGMA foreign_key_check;"), "");
    // Three after two imports: the second matched the existing books and did not double them.
    EXPECT_EQ(testing::run_sqlite3(library_ / "lekta.db", "SELECT count(*) FROM books;"), "3\n");
}

TEST_F(ImportCalibreTool, FailuresComeBeforeAnyEvent) {
    struct Case {
        std::string args;
        Dispatched expected;
    };
    // The first case is a success with nothing to do, and it sends no event either. The scratch
    // folder serves as a folder without metadata.db. The error texts are expected in the same
    // output as a report, so the exit status tells them apart.
    const std::vector<Case> cases = {
        {path_args(kCalibre / "empty"),
         {0, R"({"books_seen":0,"books_created":0,"files_imported":0,"skipped_missing":0,"errors":[],"warnings":[]})", {}}},
        {path_args(scratch_.path()), {1, "not found: no metadata.db in " + scratch_.path().string(), {}}},
        {"{}", {1, "invalid args `path` for command `import_calibre`: command import_calibre missing required key path", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto run = dispatch(c.args);
        EXPECT_EQ(run.status, c.expected.status);
        EXPECT_EQ(run.out, c.expected.out);
        EXPECT_EQ(run.events, c.expected.events);
    }
}

// Keeps events in memory as the name, a space and the payload. There is no leading "event ", which
// is why the expected lines are made with an empty lead.
class RecordedEvents : public EventSink {
public:
    void emit(const std::string& name, const std::string& payload_json) override {
        // An event may be sent from another thread than the one that reads the list, so both sides
        // take the lock.
        std::lock_guard lock(mutex_);
        lines_.push_back(name + " " + payload_json);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, so the caller can compare it while events still
        // arrive.
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST(ImportCalibreCommand, WakesTheSyncTaskOnlyAfterChanges) {
    // Declared first and so destroyed last, after the objects below that use the library inside
    // it.
    TempFolder folder;
    auto library = open_library(folder.path());
    ASSERT_TRUE(library) << library.error().message;
    auto state = std::make_shared<AppState>();
    state->library_handle = *library;
    auto events = std::make_shared<RecordedEvents>();
    state->events = events;
    auto sync = std::make_shared<Sync>();
    CommandTable table;
    // Has to come before the table is moved into the dispatcher on the next line.
    register_calibre_commands(table);
    Dispatcher dispatcher(std::make_shared<CommandTable>(std::move(table)));
    // The test keeps its own pointers to the managed objects, so it can look at the same wake
    // signal and events the command uses.
    dispatcher.manage(sync);
    dispatcher.manage(state);

    // Gives whether the import answered a report, and whether it woke the sync task.
    const auto import = [&](const fs::path& calibre) {
        const bool answered = !testing::call_command(dispatcher, "import_calibre", path_args(calibre)).starts_with("error:");
        // A wait of zero only asks whether the signal is already set, so a missing wake-up costs
        // no time.
        return std::pair{answered, sync->wake_signal().wait_for(0ms)};
    };
    // The two imports that change nothing come first: an empty library answers without waking the
    // task, and a missing folder does neither. Run after the real import, they could meet a signal
    // left over from it.
    EXPECT_EQ(import(kCalibre / "empty"), std::pair(true, false));
    EXPECT_EQ(import(folder / "nothing-here"), std::pair(false, false));
    EXPECT_EQ(import(kCalibre / "main"), std::pair(true, true));
    // Covers all three imports: the five lines belong to the last, so the first two sent none.
    EXPECT_EQ(events->lines(), progress_lines(5, ""));
}

}  // namespace
}  // namespace lekta::app
