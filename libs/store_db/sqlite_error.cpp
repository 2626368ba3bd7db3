/*
 * Sorts SQLite failures into refused, wrong key or general errors, by code first and message
 * second.
 */
#include "libs/store_db/sqlite_error.h"

#include <string>

#include "libs/platform/utf8_prefix.h"

namespace qiv {

StoreDbError store_db_error_from_sqlite(int code, std::string_view text) {
  // The low byte is the primary code: extended code 279 gives 23, SQLITE_AUTH.
  switch (code & 0xff) {
    case SQLITE_AUTH: return StoreDbError::refused(utf8_prefix(text));
    case SQLITE_NOTADB: return StoreDbError::wrong_key();
    default: break;
  }
  if (text.starts_with("not authorized")) return StoreDbError::refused(utf8_prefix(text));
  return StoreDbError::sqlite(utf8_prefix(text));
}

StoreDbError store_db_error_from_connection(sqlite3* db, int code) {
  // sqlite3_errmsg describes the connection's latest call, so convert before making another.
  const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return store_db_error_from_sqlite(code, text != nullptr ? text : "");
}

}  // namespace qiv
