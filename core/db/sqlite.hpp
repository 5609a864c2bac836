#pragma once

// A thin RAII layer over the SQLite C API. Every failure is a CoreError of kind Db carrying
// SQLite's own message ("UNIQUE constraint failed: files.sha256") or one of this layer's:
//   "query returned no rows"
//   "invalid column type TEXT at index 6 (rating), expected INTEGER"
//   "unexpected NULL at index 2 (metadata)"
// Column getters check the storage type: no silent conversion of a text into a number.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace lekta {

class Statement;

// One database connection; closed when the value goes.
class Database {
public:
    struct OpenOptions {
        bool create = true;
        bool read_only = false;
        bool uri = true;
        // No mutex inside SQLite: the caller guarantees one thread at a time.
        bool no_mutex = true;
        int busy_timeout_ms = 5000;
    };

    static CoreResult<Database> open(const std::filesystem::path& file, OpenOptions options);
    static CoreResult<Database> open(const std::filesystem::path& file) { return open(file, OpenOptions{}); }

    Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)), serial_(other.serial_) {}
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs one or more statements separated by semicolons, without parameters.
    CoreResult<void> execute_batch(std::string_view sql);
    CoreResult<Statement> prepare(std::string_view sql);

    // Prepares, binds the values as ?1, ?2, ..., runs to the end and gives the number of rows
    // changed.
    template <typename... Values>
    CoreResult<std::int64_t> execute(std::string_view sql, const Values&... values);

    // Rows changed by the last finished INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // Rows changed since the connection was opened.
    std::int64_t total_changes() const;
    std::int64_t last_insert_rowid() const;
    // True while a transaction is open (SQLite is not in autocommit mode).
    bool in_transaction() const;
    // PRAGMA data_version: changes whenever another connection, in this process or another,
    // has committed a change to the database since the last call.
    CoreResult<std::int64_t> data_version();
    // A number that no other connection opened by this process has had.
    std::uint64_t serial() const { return serial_; }
    // The file of an attached database ("main" by default); none for a temporary or in-memory
    // database.
    std::optional<std::filesystem::path> filename(const char* schema = "main") const;

    // The current error of the connection as a CoreError.
    CoreError last_error() const;

    sqlite3* handle() const { return db_; }

private:
    explicit Database(sqlite3* db);
    sqlite3* db_ = nullptr;
    std::uint64_t serial_ = 0;
};

// A value to bind: NULL, an integer, a float, a text or a blob.
struct SqlNull {};
struct SqlBlob {
    std::span<const unsigned char> bytes;
};

// One prepared statement; finalized when the value goes.
class Statement {
public:
    Statement(Statement&& other) noexcept
        : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1.
    CoreResult<void> bind(int index, SqlNull);
    CoreResult<void> bind(int index, std::int64_t value);
    CoreResult<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    CoreResult<void> bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    CoreResult<void> bind(int index, double value);
    CoreResult<void> bind(int index, std::string_view text);
    CoreResult<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    CoreResult<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    CoreResult<void> bind(int index, SqlBlob blob);
    CoreResult<void> bind(int index, std::nullptr_t) { return bind(index, SqlNull{}); }
    template <typename T>
    CoreResult<void> bind(int index, const std::optional<T>& value) {
        if (!value) return bind(index, SqlNull{});
        return bind(index, *value);
    }
    // Binds the values as ?1, ?2, ...
    template <typename... Values>
    CoreResult<void> bind_all(const Values&... values);

    // One step: true when a row is ready, false when the statement has finished.
    CoreResult<bool> step();
    // One step that must give a row: "query returned no rows" otherwise.
    CoreResult<void> step_row();
    // Steps through every row, calling body(const Statement&) -> CoreResult<void> for each;
    // the first error ends it.
    template <typename Body>
    CoreResult<void> for_each_row(Body&& body);
    // Steps to the end; gives the number of rows changed.
    CoreResult<std::int64_t> run();
    // Ready to run again, bindings kept.
    void reset();
    void clear_bindings();

    // Storage-checked column access (index from 0). The optional forms give none for NULL;
    // the plain forms refuse NULL.
    CoreResult<std::int64_t> column_int64(int index) const;
    CoreResult<std::optional<std::int64_t>> column_optional_int64(int index) const;
    // A REAL, or an INTEGER taken as its floating-point value.
    CoreResult<double> column_double(int index) const;
    CoreResult<std::optional<double>> column_optional_double(int index) const;
    // A TEXT, as its bytes.
    CoreResult<std::string> column_text(int index) const;
    CoreResult<std::optional<std::string>> column_optional_text(int index) const;
    // The same bytes without a copy, valid until the statement steps again, is reset or goes.
    CoreResult<std::string_view> column_text_view(int index) const;
    CoreResult<std::optional<std::string_view>> column_optional_text_view(int index) const;
    CoreResult<std::string> column_blob(int index) const;
    bool column_is_null(int index) const;
    bool column_is_text(int index) const;
    int column_count() const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class Database;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}

    // Checks the storage class of a column; false for NULL when null_allowed.
    CoreResult<bool> check_column(int index, int expected, bool null_allowed) const;
    CoreResult<void> check_bind(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

// The first column of the first row of a query with one text parameter, as a whole number;
// none when there is no row.
CoreResult<std::optional<std::int64_t>> query_optional_int64(Database& db, std::string_view sql, std::string_view key);

// A write transaction ("BEGIN IMMEDIATE"): it takes the database's write lock at the start,
// waiting through the busy timeout while another connection (in this or another process)
// holds it, so whatever it reads stays current until it commits. A deferred one would fail
// at once with "database is locked" when its first write finds another writer. Unless
// committed, it is rolled back when the guard goes, but only while a transaction is still
// open: SQLite may already have rolled it back on its own after an error.
class Transaction {
public:
    static CoreResult<Transaction> begin(Database& db);

    Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    CoreResult<void> commit();
    CoreResult<void> rollback();

private:
    explicit Transaction(Database* db) : db_(db) {}
    Database* db_ = nullptr;
};

template <typename... Values>
CoreResult<void> Statement::bind_all(const Values&... values) {
    CoreResult<void> result;
    int index = 0;
    ((result = result ? bind(++index, values) : result), ...);
    (void)index;
    return result;
}

template <typename Body>
CoreResult<void> Statement::for_each_row(Body&& body) {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return {};
        if (auto done = body(static_cast<const Statement&>(*this)); !done) return done;
    }
}

template <typename... Values>
CoreResult<std::int64_t> Database::execute(std::string_view sql, const Values&... values) {
    auto statement = prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind_all(values...); !bound) return std::unexpected(std::move(bound.error()));
    return statement->run();
}

}  // namespace lekta
