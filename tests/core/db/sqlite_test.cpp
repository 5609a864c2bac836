/*
 * Exercises the SQLite wrapper against a real database file that is created anew for each test.
 * Preparing gives a statement, stepping moves it to a row, and typed getters read that row's
 * columns, reporting a wrong storage type as an error instead of converting it. The remaining
 * tests cover error messages, parameter binding, change counts, walking over rows, and the
 * transaction guard, which undoes its work unless it is committed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/sqlite.hpp"
#include "temp_folder.hpp"

namespace lekta {
namespace {

class SqliteTest : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so the tests may use db
    // without checking it. The rows get the ids 1, 2 and 3. Their u stays NULL, which UNIQUE
    // allows more than once.
    void SetUp() override {
        auto opened = Database::open(folder / "test.db");
        ASSERT_TRUE(opened) << opened.error().message;
        db.emplace(std::move(*opened));
        ASSERT_TRUE(db->execute_batch(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB, u TEXT UNIQUE);"
            "INSERT INTO t (i, r, s, b) VALUES (7, 2.5, 'text', x'00ff');"
            "INSERT INTO t (i, r, s, b) VALUES (NULL, NULL, NULL, NULL);"
            "INSERT INTO t (i, r, s, b) VALUES ('12', 3, 4.5, 'blobtext');"));
    }

    // Returns the statement already standing on its row, so the caller reads columns at once and
    // must not step again. It uses EXPECT because ASSERT works only in functions that return void.
    Statement row(int id) {
        auto statement = db->prepare("SELECT i, r, s, b FROM t WHERE id = ?1");
        EXPECT_TRUE(statement);
        // Parameters count from 1, while the getters count columns from 0.
        EXPECT_TRUE(statement->bind(1, id));
        auto stepped = statement->step();
        // The outer value tells whether stepping worked, the inner one whether there is a row.
        EXPECT_TRUE(stepped && *stepped);
        return std::move(*statement);
    }

    // Declared before db, so it is destroyed after it: the database goes first, then the folder
    // its file lies in.
    testing::TempFolder folder;
    std::optional<Database> db;
};

TEST_F(SqliteTest, GettersCheckTheStorageType) {
    auto full = row(1);
    EXPECT_EQ(full.column_int64(0), 7);
    EXPECT_EQ(full.column_double(1), 2.5);
    EXPECT_EQ(full.column_text(2), "text");
    // The length is given because the blob begins with a zero byte, which would otherwise end the
    // string at once.
    EXPECT_EQ(full.column_blob(3), std::string("\0\xff", 2));
    EXPECT_EQ(full.column_double(0), 7.0);  // an integer is a fine floating-point value

    auto nulls = row(2);
    EXPECT_EQ(nulls.column_optional_int64(0), std::nullopt);
    EXPECT_EQ(nulls.column_optional_text(2), std::nullopt);
    EXPECT_EQ(nulls.column_optional_double(1), std::nullopt);
    // NULL is an error for the plain getter, while the optional getter above returns an empty
    // value for the same column.
    ASSERT_FALSE(nulls.column_text(2));
    EXPECT_EQ(core_error_display(nulls.column_text(2).error()), "database error: unexpected NULL at index 2 (s)");
    EXPECT_FALSE(nulls.column_int64(0));

    // Column affinity keeps '12' as an integer, 3 as a real in r, 4.5 as text in s.
    auto mixed = row(3);
    EXPECT_EQ(mixed.column_int64(0), 12);
    // The value is whole, yet a REAL is not narrowed to an integer. The opposite direction,
    // integer to double, is accepted.
    ASSERT_FALSE(mixed.column_int64(1));  // stored 3.0 as REAL
    EXPECT_EQ(mixed.column_int64(1).error().message, "invalid column type REAL at index 1 (r), expected INTEGER");
    // The optional getter forgives NULL but not a wrong type.
    ASSERT_FALSE(mixed.column_optional_int64(2));
    EXPECT_EQ(mixed.column_optional_int64(2).error().message,
              "invalid column type TEXT at index 2 (s), expected INTEGER");
    EXPECT_FALSE(full.column_text(3));   // a blob is not text
    EXPECT_FALSE(full.column_text(7));   // no such column
}

TEST_F(SqliteTest, StatementErrorsCarrySqlitesMessage) {
    auto first = db->execute("INSERT INTO t (u) VALUES (?1)", "same");
    ASSERT_TRUE(first);
    auto second = db->execute("INSERT INTO t (u) VALUES (?1)", "same");
    ASSERT_FALSE(second);
    EXPECT_EQ(core_error_display(second.error()), "database error: UNIQUE constraint failed: t.u");

    auto bad = db->prepare("SELEC 1");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, CoreError::Kind::Db);
    // One call prepares one statement: a second one after the semicolon is refused, and so is text
    // that holds none.
    EXPECT_FALSE(db->prepare("SELECT 1; SELECT 2"));
    EXPECT_FALSE(db->prepare("  "));
}

TEST_F(SqliteTest, ExecuteBindsInOrderAndCountsChanges) {
    // The total runs on from earlier statements, so the difference is what gets compared.
    const auto before = db->total_changes();
    // The arguments fill ?1 and ?2 in the order given. Rows 2 and 3 match, which makes two
    // changes.
    auto changed = db->execute("UPDATE t SET s = ?1 WHERE id >= ?2", std::string("new"), std::int64_t{2});
    ASSERT_TRUE(changed);
    EXPECT_EQ(*changed, 2);
    EXPECT_EQ(db->total_changes(), before + 2);
    // An empty optional is bound as NULL.
    EXPECT_EQ(db->execute("UPDATE t SET s = ?1 WHERE id = ?2", std::optional<std::string>{}, 1), 1);
    auto check = db->prepare("SELECT count(*) FROM t WHERE s IS NULL");
    ASSERT_TRUE(check && check->step());
    // Row 2 began with a NULL in s, but the first update overwrote it, so row 1 is the one left to
    // count.
    EXPECT_EQ(check->column_int64(0), 1);
    EXPECT_EQ(db->filename(), folder / "test.db");
}

TEST_F(SqliteTest, RowsAreWalkedInOrderAndAMissingRowIsAnError) {
    auto all = db->prepare("SELECT id FROM t ORDER BY id DESC");
    ASSERT_TRUE(all);
    std::vector<std::int64_t> ids;
    ASSERT_TRUE(all->for_each_row([&](const Statement& row) -> CoreResult<void> {
        auto id = row.column_int64(0);
        // The callback passes a getter's error on as its own result, so a bad column is not lost
        // inside the walk.
        if (!id) return std::unexpected(id.error());
        ids.push_back(*id);
        return {};
    }));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 2, 1}));

    auto none = db->prepare("SELECT s FROM t WHERE id = 99");
    ASSERT_TRUE(none);
    // Unlike step, which reports the end of the rows as false, step_row treats a missing row as an
    // error.
    auto row = none->step_row();
    ASSERT_FALSE(row);
    EXPECT_EQ(core_error_display(row.error()), "database error: query returned no rows");
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
    {
        auto transaction = Transaction::begin(*db);
        ASSERT_TRUE(transaction);
        EXPECT_TRUE(db->in_transaction());
        ASSERT_TRUE(db->execute("DELETE FROM t"));
    }
    // The guard left its scope without a commit, so the delete is undone.
    EXPECT_FALSE(db->in_transaction());
    {
        auto transaction = Transaction::begin(*db);
        ASSERT_TRUE(db->execute("DELETE FROM t WHERE id = 1"));
        ASSERT_TRUE(transaction->commit());
    }
    auto count = db->prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(count && count->step());
    // Three rows less the committed delete leave 2. Without the rollback in the first block the
    // count would be 0.
    EXPECT_EQ(count->column_int64(0), 2);
}

TEST_F(SqliteTest, GuardLeavesAloneWhatItDidNotOpen) {
    // The transaction was ended behind the guard's back; the guard must not roll back the one
    // that was opened after it.
    auto transaction = Transaction::begin(*db);
    ASSERT_TRUE(transaction);
    // Ends the transaction in plain SQL, past the guard. SQLite reports an error for a ROLLBACK
    // with nothing open, so the guard has to check the connection's state first.
    ASSERT_TRUE(db->execute_batch("ROLLBACK"));
    auto moved = std::move(*transaction);
    ASSERT_TRUE(moved.rollback());  // nothing open: nothing to do, no error
    EXPECT_FALSE(db->in_transaction());
}

}  // namespace
}  // namespace lekta
