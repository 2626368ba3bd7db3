/*
 * Steps a prepared statement to its end, gathering first-column text into a set, so duplicates
 * merge and an error discards the names so far.
 */
#include "libs/store_db/column_names.h"

#include "libs/store_db/sqlite_error.h"

namespace qiv {

Result<std::set<std::string>, StoreDbError> collect_column_names(sqlite3_stmt* stmt) {
  std::set<std::string> names;
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return names;
    if (rc != SQLITE_ROW) return err(store_db_error_from_connection(sqlite3_db_handle(stmt), rc));
    if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT) {
      return err(StoreDbError::sqlite("a column name is not text"));
    }
    // The pointer is fetched before the length, the order SQLite recommends for text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    names.emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  }
}

}  // namespace qiv
