/*
 * Turns SQL text into owned statements and runs scripts one statement at a time, each prepared
 * from the tail the previous one left.
 */
#include "libs/store_db/sql_exec.h"

#include <climits>

#include "libs/store_db/sqlite_error.h"

namespace qiv {

Result<void, StoreDbError> exec_batch(sqlite3* db, std::string_view sql) {
  while (!sql.empty()) {
    std::string_view tail;
    // Prepared only after the earlier statements ran, so an INSERT can use a table created just
    // before it.
    auto stmt = prepare_statement(db, sql, &tail);
    if (!stmt.ok()) return err(std::move(stmt).error());
    if (!stmt.value()) break;  // only blanks or comments were left
    int rc;
    while ((rc = sqlite3_step(stmt.value().get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
    sql = tail;
  }
  return {};
}

Result<Statement, StoreDbError> prepare_statement(sqlite3* db, std::string_view sql,
                                                  std::string_view* tail) {
  // sqlite3_prepare_v2 takes the length as an int, so a longer text would not survive the cast
  // below.
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
    return err(StoreDbError::sqlite("string or blob too big"));
  }
  sqlite3_stmt* raw = nullptr;
  const char* rest = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &rest);
  Statement stmt(raw);
  if (rc != SQLITE_OK) return err(store_db_error_from_connection(db, rc));
  if (tail != nullptr) {
    std::size_t used = rest != nullptr ? static_cast<std::size_t>(rest - sql.data()) : sql.size();
    *tail = sql.substr(used);
  }
  return stmt;
}

void rollback_if_open(sqlite3* db) {
  // Autocommit is 0 only inside a transaction; SQLite may already have rolled back by itself after
  // some errors.
  if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace qiv
