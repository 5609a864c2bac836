/*
 * Holds one library open and locked from construction to destruction, so tests reach the database
 * straight through it without locking again. The insert helpers bind their values through one
 * throwing statement runner and then read the row id from the same connection. Rows and files on
 * disk are made separately: adding a file row writes nothing to the folder, and writing a file
 * adds no row. Database errors in setup and in the writers become exceptions, which end the test
 * at the failing statement.
 */
#pragma once

// A real library in a temporary folder, opened the way the program opens it and held locked
// for the test, with small writers for the rows the tests need.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/library.hpp"
#include "core/db/records.hpp"
#include "core/db/sqlite.hpp"
#include "temp_folder.hpp"

namespace lekta::testing {

class TestLibrary {
public:
    TestLibrary() : shared_(open_or_throw(folder_.path())), guard_(lock_or_throw(shared_)) {}

    Library& library() { return *guard_; }
    Database& db() { return guard_->connection; }
    const std::filesystem::path& folder() const { return folder_.path(); }

    // Takes a whole batch of SQL text with no bound values; use run when values have to be bound.
    void exec(std::string_view sql) {
        if (auto done = db().execute_batch(sql); !done) throw std::runtime_error(done.error().message);
    }

    // Returns what execute returns, not the new row's id; the add_ helpers ask the connection for
    // that afterwards.
    template <typename... Values>
    std::int64_t run(std::string_view sql, const Values&... values) {
        auto done = db().execute(sql, values...);
        if (!done) throw std::runtime_error(done.error().message);
        return *done;
    }

    // Inserts a book row; gives its id.
    std::int64_t add_book(const std::string& uuid, const Metadata& metadata) {
        return add_book_text(uuid, metadata_to_json(metadata));
    }
    // Stores the metadata text exactly as given, so a test can also put in text that
    // metadata_to_json would not write. The fixed added_at gives every book made here the same
    // time, so ordering by it alone cannot tell them apart.
    std::int64_t add_book_text(const std::string& uuid, const std::string& metadata_text) {
        run("INSERT INTO books (uuid, metadata, added_at) VALUES (?1, ?2, '2024-01-02 03:04:05')", uuid,
            metadata_text);
        return db().last_insert_rowid();
    }

    std::int64_t add_file(std::int64_t book_id, const std::string& stored_path, const std::string& sha256,
                          std::string_view format = "epub", std::int64_t size = 100) {
        run("INSERT INTO files (book_id, format, protection, path, size, sha256) VALUES (?1, ?2, 'none', ?3, ?4, ?5)",
            book_id, format, stored_path, size, sha256);
        return db().last_insert_rowid();
    }

    // The key is stored as passed and is not derived from the name, so the caller must supply a
    // matching pair.
    std::int64_t add_collection(const std::string& name, const std::string& name_key) {
        run("INSERT INTO collections (name, name_key) VALUES (?1, ?2)", name, name_key);
        return db().last_insert_rowid();
    }
    void add_to_collection(std::int64_t collection_id, std::int64_t book_id) {
        run("INSERT INTO collection_books (collection_id, book_id) VALUES (?1, ?2)", collection_id, book_id);
    }

    void add_sync_item(std::string_view kind, std::string_view key, std::string_view fields,
                       std::string_view dirty = "[]") {
        run("INSERT INTO sync_items (kind, key, fields, dirty) VALUES (?1, ?2, ?3, ?4)", kind, key, fields, dirty);
    }

    // Writes a file below the library folder (folders made as needed); gives its full path.
    std::filesystem::path write_file(const std::string& relative, std::string_view content = "x") {
        const auto path = folder() / relative;
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is handed out.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // A statement that cannot be prepared, a failed step and an empty result all end in "no row";
    // only the first column of the first row is read.
    std::string text_of(std::string_view sql) {
        auto statement = db().prepare(sql);
        if (!statement || !statement->step().value_or(false)) throw std::runtime_error("no row");
        return statement->column_text(0).value();
    }
    std::int64_t integer_of(std::string_view sql) {
        auto statement = db().prepare(sql);
        if (!statement || !statement->step().value_or(false)) throw std::runtime_error("no row");
        return statement->column_int64(0).value();
    }

    // Rows that point at a missing parent ("PRAGMA foreign_key_check"); 0 for a clean database.
    std::int64_t foreign_key_violations() {
        auto statement = db().prepare("PRAGMA foreign_key_check");
        std::int64_t count = 0;
        while (statement && statement->step().value_or(false)) ++count;
        return count;
    }

private:
    // Static, like lock_or_throw, because both run in the constructor's initializer list, before
    // the later members exist.
    static SharedLibrary open_or_throw(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder / "books");
        std::filesystem::create_directories(folder / "covers");
        auto opened = open_library(folder);
        if (!opened) throw std::runtime_error(opened.error().message);
        return std::move(*opened);
    }
    static PoisonMutex<Library>::Guard lock_or_throw(const SharedLibrary& shared) {
        auto guard = shared->lock();
        if (!guard) throw std::runtime_error("poisoned");
        return std::move(*guard);
    }

    // The order of these three members matters: the folder must exist before the library opens in
    // it, and the library before it is locked. Destruction runs in reverse, releasing the lock
    // while the mutex still exists and removing the folder last.
    TempFolder folder_;
    SharedLibrary shared_;
    PoisonMutex<Library>::Guard guard_;
};

inline Metadata titled(std::string title, std::vector<std::string> authors = {}) {
    Metadata m;
    m.title = std::move(title);
    m.authors = std::move(authors);
    return m;
}

// A 64-digit lower-case digest made of one repeated hex digit.
inline std::string digest_of(char digit) { return std::string(64, digit); }

}  // namespace lekta::testing
