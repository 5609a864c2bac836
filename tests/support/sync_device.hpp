#pragma once

// One device of a sync test: a real library in a temporary folder with its own `Sync`, event
// recorder and account access, the program's commands through the real dispatcher (to seed and
// change the library), and its rounds run on the test's thread.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch/dispatcher.hpp"
#include "app/sync/sync_context.hpp"
#include "app/sync/sync_round.hpp"
#include "app/update/update_commands.hpp"
#include "command_call.hpp"
#include "memory_account_access.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {

// Every event, in order, as "NAME PAYLOAD".
class EventRecorder final : public app::EventSink {
public:
    void emit(const std::string& name, const std::string& payload_json) override {
        std::lock_guard lock(mutex_);
        events_.push_back(name + " " + payload_json);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(events_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> events_;
};

class SyncDevice {
public:
    SyncDevice(const std::string& base_url, std::optional<std::string> session,
               app::ServerKind kind = app::ServerKind::Default)
        : base_url_(base_url), kind_(kind), session_(std::move(session)) {
        for (const char* name : {"books", "covers"}) std::filesystem::create_directories(folder_.path() / name);
        auto library = open_library(folder_.path());
        if (!library) throw std::runtime_error(library.error().message);
        state_ = std::make_shared<app::AppState>();
        state_->library_handle = *library;
        state_->events = events_;
        dispatcher_ = std::make_unique<app::Dispatcher>(std::make_shared<app::CommandTable>(
            app::build_command_table(std::make_shared<app::UpdateState>())));
        dispatcher_->manage(sync_);
        dispatcher_->manage(state_);
    }

    app::SyncContext context() const {
        return {state_->library_handle, sync_, events_,
                [base = base_url_, kind = kind_, session = session_] { return session.access(base, kind); }};
    }
    app::SyncStatus round() { return app::sync_round_blocking(context()); }
    std::string status_json() { return app::sync_status_json(sync_->current_status()); }

    // The answer's JSON text, or "error:" and the error text.
    std::string call(const std::string& name, std::string_view args) { return call_command(*dispatcher_, name, args); }

    // Imports the book file through the command import_book; gives the new book's id.
    std::int64_t import_book(const std::filesystem::path& file) {
        const std::string answer = call("import_book", R"({"path":)" + nlohmann::json(file.string()).dump() + "}");
        if (answer.starts_with("error:")) throw std::runtime_error(answer);
        return nlohmann::json::parse(answer)["book"]["id"].get<std::int64_t>();
    }

    // SQL for what no command shows (the journal, planted rows).
    template <typename... Values>
    void sql(std::string_view text, const Values&... values) {
        auto guard = state_->library_handle->lock();
        if (!guard) throw std::runtime_error("poisoned");
        if (auto done = (*guard)->connection.execute(text, values...); !done) throw std::runtime_error(done.error().message);
    }
    // Rows of a query, each row's columns joined by "|" ("NULL" for null).
    std::vector<std::string> rows(std::string_view text) {
        auto guard = state_->library_handle->lock();
        if (!guard) throw std::runtime_error("poisoned");
        auto statement = (*guard)->connection.prepare(text);
        if (!statement) throw std::runtime_error(statement.error().message);
        std::vector<std::string> out;
        while (statement->step().value_or(false)) {
            std::string row;
            for (int i = 0; i < statement->column_count(); ++i) {
                if (i) row += "|";
                if (statement->column_is_null(i)) row += "NULL";
                else if (auto text = statement->column_text(i)) row += *text;
                else if (auto number = statement->column_int64(i)) row += std::to_string(*number);
                else row += "?";
            }
            out.push_back(std::move(row));
        }
        return out;
    }
    std::string value(std::string_view text) {
        auto all = rows(text);
        return all.empty() ? "no row" : all.front();
    }

    std::vector<std::string> events() { return events_->take(); }
    const std::filesystem::path& folder() const { return folder_.path(); }
    app::Sync& sync() { return *sync_; }
    const std::shared_ptr<app::Sync>& sync_handle() const { return sync_; }
    const MemorySession& session() const { return session_; }
    const SharedLibrary& library() const { return state_->library_handle; }
    app::AppState& app_state() { return *state_; }

private:
    TempFolder folder_;
    std::shared_ptr<app::AppState> state_;
    std::shared_ptr<app::Sync> sync_ = std::make_shared<app::Sync>();
    std::shared_ptr<EventRecorder> events_ = std::make_shared<EventRecorder>();
    std::string base_url_;
    app::ServerKind kind_;
    MemorySession session_;
    std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace lekta::testing
