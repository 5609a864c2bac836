/*
 * Wraps SQLite connections, prepared statements and write transactions in owning values, and turns
 * failed SQLite calls into CoreError results. A Database is opened first and prepares Statements;
 * a Statement is bound, stepped, and then read column by column while a row is current. Statements
 * keep the raw connection handle to fetch error texts, and a Transaction keeps a pointer to the
 * Database object itself, so that object must stay in place until the guard has gone. Column reads
 * pass through one storage check before SQLite is asked for the value, because its own getters
 * would convert silently.
 */
#include "core/db/sqlite.hpp"

#include <sqlite3.h>

#include <atomic>

namespace lekta {

namespace {

// The message belongs to the connection and later calls on it may replace it, so this must run
// straight after the failure, before any other call on the same handle.
CoreError error_of(sqlite3* db) { return CoreError::db(db ? sqlite3_errmsg(db) : "out of memory"); }

const char* storage_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

// Tells whether the text left after a statement holds nothing more to run. Semicolons count as
// blank, so "SELECT 1;;" passes; a trailing SQL comment does not.
bool only_white_space(const char* text) {
    for (; text && *text; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != ';') return false;
    }
    return true;
}

}  // namespace

// --- Database ------------------------------------------------------------------------------

Database::Database(sqlite3* db) : db_(db) {
    static std::atomic<std::uint64_t> opened{0};
    // The atomic increment gives each opened connection its own number, from 1 up, even when
    // several threads open at once. A move carries the number along with the handle.
    serial_ = ++opened;
}

CoreResult<Database> Database::open(const std::filesystem::path& file, OpenOptions options) {
    int flags = options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // A read-only open drops the create flag, since SQLite does not accept the two together. With
    // the default create = true, setting read_only alone is therefore enough.
    if (options.create && !options.read_only) flags |= SQLITE_OPEN_CREATE;
    if (options.uri) flags |= SQLITE_OPEN_URI;
    if (options.no_mutex) flags |= SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and that connection
        // holds the detailed message. The message is copied into the error before the handle is
        // closed; without a handle, only the general text for the code is left.
        CoreError error = db ? error_of(db) : CoreError::db(sqlite3_errstr(rc));
        sqlite3_close(db);
        return std::unexpected(std::move(error));
    }
    // From here the value owns the handle, so the early return below closes the connection too.
    Database database(db);
    sqlite3_extended_result_codes(db, 1);
    if (sqlite3_busy_timeout(db, options.busy_timeout_ms) != SQLITE_OK) {
        return std::unexpected(database.last_error());
    }
    return database;
}

// The connection held so far is closed before the other's is taken over. The self-check matters:
// without it, assigning a value to itself would close its own handle.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        serial_ = other.serial_;
    }
    return *this;
}

// The v2 close accepts null, as left by a move, and puts off the real close while statements are
// still unfinalized, so a Statement may be destroyed after its Database.
Database::~Database() { sqlite3_close_v2(db_); }

CoreResult<void> Database::execute_batch(std::string_view sql) {
    // sqlite3_exec needs a terminated text.
    const std::string text(sql);
    char* message = nullptr;
    // Execution stops at the first failing statement. Those before it keep their effect unless the
    // batch runs inside a transaction.
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        CoreError error = CoreError::db(message ? message : sqlite3_errmsg(db_));
        // SQLite allocated this message for the caller, so it is freed here, after the error has
        // taken its text.
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

CoreResult<Statement> Database::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK) {
        return std::unexpected(error_of(db_));
    }
    // Ownership is taken before the checks, so a statement refused below is still finalized.
    Statement statement(db_, stmt);
    // SQLite reports success with a null statement when the text is blank or only a comment.
    if (!stmt) return std::unexpected(CoreError::db("empty statement"));
    // The tail points just past the first statement: "SELECT 1; SELECT 2" leaves " SELECT 2" and
    // is refused, whereas "SELECT 1; " leaves one space and passes.
    const std::string rest(tail, sql.data() + sql.size());
    if (!only_white_space(rest.c_str())) return std::unexpected(CoreError::db("more than one statement given"));
    return statement;
}

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }
std::int64_t Database::total_changes() const { return sqlite3_total_changes64(db_); }
std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
bool Database::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

CoreResult<std::int64_t> Database::data_version() {
    auto statement = prepare("PRAGMA data_version");
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto row = statement->step_row(); !row) return std::unexpected(std::move(row.error()));
    return statement->column_int64(0);
}

std::optional<std::filesystem::path> Database::filename(const char* schema) const {
    const char* name = sqlite3_db_filename(db_, schema);
    // SQLite gives null for an unknown schema and null or an empty name for a database without a
    // file; all of these become none.
    if (!name || !*name) return std::nullopt;
    return std::filesystem::path(name);
}

CoreError Database::last_error() const { return error_of(db_); }

// --- Statement -----------------------------------------------------------------------------

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

CoreResult<void> Statement::check_bind(int rc) const {
    if (rc == SQLITE_OK) return {};
    // A wrong index gets a fixed text that names the mistake directly; other failures use the
    // connection's message.
    if (rc == SQLITE_RANGE) return std::unexpected(CoreError::db("parameter index out of range"));
    return std::unexpected(error_of(db_));
}

CoreResult<void> Statement::bind(int index, SqlNull) { return check_bind(sqlite3_bind_null(stmt_, index)); }

CoreResult<void> Statement::bind(int index, std::int64_t value) {
    return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

CoreResult<void> Statement::bind(int index, double value) {
    return check_bind(sqlite3_bind_double(stmt_, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go before
// the statement runs. Blobs are bound the same way.
CoreResult<void> Statement::bind(int index, std::string_view text) {
    return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

CoreResult<void> Statement::bind(int index, SqlBlob blob) {
    return check_bind(sqlite3_bind_blob64(stmt_, index, blob.bytes.data(), blob.bytes.size(), SQLITE_TRANSIENT));
}

CoreResult<bool> Statement::step() {
    switch (sqlite3_step(stmt_)) {
        case SQLITE_ROW: return true;
        case SQLITE_DONE: return false;
        default: return std::unexpected(error_of(db_));
    }
}

CoreResult<void> Statement::step_row() {
    auto row = step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::unexpected(CoreError::db("query returned no rows"));
    return {};
}

CoreResult<std::int64_t> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
    }
    // Only INSERT, UPDATE and DELETE set this count. After another kind of statement, such as
    // CREATE TABLE, it is still the number left by the previous change.
    return sqlite3_changes64(db_);
}

// The code returned by SQLite only repeats the failure of the last step, which step() has already
// reported. A statement that has been stepped must be reset before new values are bound.
void Statement::reset() { sqlite3_reset(stmt_); }
void Statement::clear_bindings() { sqlite3_clear_bindings(stmt_); }

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
// Unlike the value getters, these two do not check the index: it must lie in 0..column_count()-1,
// with a row current.
bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }
bool Statement::column_is_text(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_TEXT; }

// Gives true when the value may be read, false for an allowed NULL, and an error otherwise. It
// must run before the value is fetched, because a converting fetch can make the reported type
// meaningless.
CoreResult<bool> Statement::check_column(int index, int expected, bool null_allowed) const {
    if (index < 0 || index >= sqlite3_column_count(stmt_)) {
        return std::unexpected(CoreError::db("invalid column index " + std::to_string(index)));
    }
    const int type = sqlite3_column_type(stmt_, index);
    // Widening goes one way: a stored INTEGER 3 reads as 3.0 through column_double, but a stored
    // REAL 3.0 is refused by column_int64.
    const bool fits = type == expected || (expected == SQLITE_FLOAT && type == SQLITE_INTEGER);
    if (fits) return true;
    if (type == SQLITE_NULL && null_allowed) return false;
    // The message is built only on failure: this check runs for every column read.
    const char* name = sqlite3_column_name(stmt_, index);
    const std::string where = " at index " + std::to_string(index) + " (" + (name ? name : "?") + ")";
    if (type == SQLITE_NULL) return std::unexpected(CoreError::db("unexpected NULL" + where));
    return std::unexpected(CoreError::db(std::string("invalid column type ") + storage_name(type) + where +
                                         ", expected " + storage_name(expected)));
}

CoreResult<std::optional<std::int64_t>> Statement::column_optional_int64(int index) const {
    auto present = check_column(index, SQLITE_INTEGER, true);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) return std::nullopt;
    return sqlite3_column_int64(stmt_, index);
}

CoreResult<std::int64_t> Statement::column_int64(int index) const {
    auto present = check_column(index, SQLITE_INTEGER, false);
    if (!present) return std::unexpected(std::move(present.error()));
    return sqlite3_column_int64(stmt_, index);
}

CoreResult<std::optional<double>> Statement::column_optional_double(int index) const {
    auto present = check_column(index, SQLITE_FLOAT, true);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) return std::nullopt;
    return sqlite3_column_double(stmt_, index);
}

CoreResult<double> Statement::column_double(int index) const {
    auto present = check_column(index, SQLITE_FLOAT, false);
    if (!present) return std::unexpected(std::move(present.error()));
    return sqlite3_column_double(stmt_, index);
}

CoreResult<std::optional<std::string_view>> Statement::column_optional_text_view(int index) const {
    auto present = check_column(index, SQLITE_TEXT, true);
    if (!present) return std::unexpected(std::move(present.error()));
    if (!*present) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    if (!text) return std::string_view();
    // The length is asked for after the text, so it counts the bytes of the UTF-8 form just
    // fetched, including any embedded zero bytes.
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

CoreResult<std::string_view> Statement::column_text_view(int index) const {
    auto text = column_optional_text_view(index);
    if (!text) return std::unexpected(std::move(text.error()));
    // The value is known to be NULL here, so repeating the check with NULL forbidden is certain to
    // fail and supplies the usual "unexpected NULL" message.
    if (!*text) return std::unexpected(check_column(index, SQLITE_TEXT, false).error());
    return **text;
}

CoreResult<std::optional<std::string>> Statement::column_optional_text(int index) const {
    auto text = column_optional_text_view(index);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::nullopt;
    return std::string(**text);
}

CoreResult<std::string> Statement::column_text(int index) const {
    auto text = column_text_view(index);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::string(*text);
}

CoreResult<std::string> Statement::column_blob(int index) const {
    auto present = check_column(index, SQLITE_BLOB, false);
    if (!present) return std::unexpected(std::move(present.error()));
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
    // A zero-length blob comes back as a null pointer, which std::string must not be given; the
    // empty literal stands in with length 0.
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

// --- Transaction ---------------------------------------------------------------------------

CoreResult<Transaction> Transaction::begin(Database& db) {
    // Transactions do not nest: SQLite refuses BEGIN while one is open on this connection, and
    // that error is returned without a guard being made.
    if (auto begun = db.execute_batch("BEGIN IMMEDIATE"); !begun) return std::unexpected(std::move(begun.error()));
    return Transaction(&db);
}

Transaction::~Transaction() {
    // A moved-from or finished guard holds null and does nothing. A destructor cannot report a
    // failure, so the result is dropped.
    if (db_ && db_->in_transaction()) (void)db_->execute_batch("ROLLBACK");
}

CoreResult<void> Transaction::commit() {
    auto committed = db_->execute_batch("COMMIT");
    // The guard lets go only on success. After a failed COMMIT, for example on a busy database,
    // the transaction may still be open, so the caller can try again or leave the rollback to the
    // destructor.
    if (committed) db_ = nullptr;
    return committed;
}

CoreResult<void> Transaction::rollback() {
    // The pointer is cleared first, so the destructor will not roll back a second time, even if
    // this attempt fails. The guard must not have been committed or rolled back before.
    Database* db = std::exchange(db_, nullptr);
    if (!db->in_transaction()) return {};
    return db->execute_batch("ROLLBACK");
}

CoreResult<std::optional<std::int64_t>> query_optional_int64(Database& db, std::string_view sql, std::string_view key) {
    auto statement = db.prepare(sql);
    if (!statement) return std::unexpected(std::move(statement.error()));
    if (auto bound = statement->bind(1, key); !bound) return std::unexpected(std::move(bound.error()));
    auto row = statement->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<std::int64_t>{};
    // A row whose first column is NULL is an error, not none; only a missing row gives none.
    auto value = statement->column_int64(0);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<std::int64_t>{*value};
}

}  // namespace lekta
