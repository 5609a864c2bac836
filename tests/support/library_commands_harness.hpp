#pragma once

// The library and book commands run through the real dispatcher over a real library in a
// temporary folder: call a command with its JSON text and get the answer's JSON text, or
// "error:" and the error text; see whether the sync task was woken; poison the library lock.

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "app/dispatch/dispatcher.hpp"
#include "app/commands/library_commands.hpp"
#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "command_call.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {

class LibraryCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The folders that setup makes beside the database.
        for (const char* name : {"books", "covers"}) std::filesystem::create_directories(folder_.path() / name);
        auto library = open_library(folder_.path());
        ASSERT_TRUE(library) << library.error().message;
        state_ = std::make_shared<app::AppState>();
        state_->library_handle = *library;
        sync_ = std::make_shared<app::Sync>();
        app::CommandTable table;
        app::register_library_commands(table);
        dispatcher_ = std::make_unique<app::Dispatcher>(std::make_shared<app::CommandTable>(std::move(table)));
        dispatcher_->manage(sync_);
        dispatcher_->manage(state_);
    }

    // The answer's JSON text, or "error:" followed by the error text.
    std::string call(const std::string& name, std::string_view args) { return call_command(*dispatcher_, name, args); }

    // Whether a wake-up is pending; consumes it.
    bool woke() { return sync_->wake_signal().wait_for(std::chrono::milliseconds(0)); }

    void poison() {
        try {
            auto guard = state_->library_handle->lock();
            throw std::runtime_error("a body failed");
        } catch (const std::runtime_error&) {
        }
    }

    template <typename... Values>
    std::int64_t sql(std::string_view text, const Values&... values) {
        auto guard = state_->library_handle->lock();
        if (!guard) throw std::runtime_error("poisoned");
        auto done = (*guard)->connection.execute(text, values...);
        if (!done) throw std::runtime_error(done.error().message);
        return (*guard)->connection.last_insert_rowid();
    }

    // The first column of the first row as text ("NULL" for null), or "no row".
    std::string value_of(std::string_view text) {
        auto guard = state_->library_handle->lock();
        if (!guard) throw std::runtime_error("poisoned");
        auto statement = (*guard)->connection.prepare(text);
        if (!statement) throw std::runtime_error(statement.error().message);
        if (!statement->step().value_or(false)) return "no row";
        if (statement->column_is_null(0)) return "NULL";
        if (auto n = statement->column_int64(0)) return std::to_string(*n);
        return statement->column_text(0).value_or("?");
    }

    std::int64_t add_book(const std::string& uuid, const Metadata& metadata) {
        return sql("INSERT INTO books (uuid, metadata, added_at) VALUES (?1, ?2, '2024-01-02 03:04:05')", uuid,
                   metadata_to_json(metadata));
    }

    static Metadata book_metadata(std::string title, std::vector<std::string> authors = {},
                                  std::vector<std::string> tags = {}) {
        Metadata m;
        m.title = std::move(title);
        m.authors = std::move(authors);
        m.tags = std::move(tags);
        return m;
    }

    const std::filesystem::path& folder() const { return folder_.path(); }

    TempFolder folder_;
    std::shared_ptr<app::AppState> state_;
    std::shared_ptr<app::Sync> sync_;
    std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace lekta::testing
