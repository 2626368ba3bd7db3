// Conversion of a failure reported by the database library into the store database's own
// error value. Every call of this layer that fails inside SQLCipher goes through it.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "libs/store_db/store_db_error.h"

namespace qiv {

// By the primary code: SQLITE_AUTH → Refused, SQLITE_NOTADB → WrongKey; otherwise a text that
// begins with "not authorized" (a denied function arrives as a plain SQLITE_ERROR) → Refused,
// anything else → Sqlite with the library's text. The text is cut short (utf8_prefix): the
// library repeats pieces of the statement in it ("unrecognized token: …"), which the caller
// may have made megabytes long.
StoreDbError store_db_error_from_sqlite(int code, std::string_view text);

// The same for the failure `code` that a call on `db` just answered, with the connection's
// own message (or the library's text for the code when there is no connection).
StoreDbError store_db_error_from_connection(sqlite3* db, int code);

}  // namespace qiv
