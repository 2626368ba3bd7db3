/*
 * Checks that the text in a statement's rows is gathered into a set of names, against an in-memory
 * database with one table. The helper collect() prepares the SQL, passes the statement on and
 * finalizes it, so a test sees just the names or the error.
 */
#include "libs/store_db/column_names.h"

#include <set>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace qiv {
namespace {

class ColumnNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db_, "CREATE TABLE products (id TEXT, name TEXT, qty INTEGER)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override { sqlite3_close(db_); }

  Result<std::set<std::string>, StoreDbError> collect(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    auto names = collect_column_names(stmt);
    // Runs after a failed collection too; an unfinalized statement would make sqlite3_close in
    // TearDown refuse to close.
    sqlite3_finalize(stmt);
    return names;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(ColumnNamesTest, CollectsEachNameOnce) {
  // Four rows, id, name, qty and name again, give three entries.
  auto names = collect(
      "SELECT name FROM pragma_table_info('products') UNION ALL SELECT 'name'");
  ASSERT_TRUE(names.ok()) << names.error().message();
  EXPECT_EQ(names.value(), (std::set<std::string>{"id", "name", "qty"}));
}

TEST_F(ColumnNamesTest, AFailingRowEndsTheCollection) {
  // The 'id' read before the NULL is not handed back as a partial result.
  auto not_text = collect("SELECT 'id' UNION ALL SELECT NULL");
  ASSERT_FALSE(not_text.ok());
  EXPECT_EQ(not_text.error().kind, StoreDbError::Kind::Sqlite);

  // abs() of the smallest integer overflows while the second row is produced.
  auto failing = collect("SELECT 'id' UNION ALL SELECT abs(-9223372036854775807 - 1)");
  ASSERT_FALSE(failing.ok());
  EXPECT_EQ(failing.error().message(), "database error: integer overflow");
}

}  // namespace
}  // namespace qiv
