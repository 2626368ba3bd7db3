// Small helpers over the library's C API that the statements of this layer share: an owned
// prepared statement, and running a text as one batch with the failure converted.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string_view>

#include "libs/platform/result.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
// A prepared statement, finalized when dropped.
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Runs every statement of `sql` in turn (rows are read and dropped); the first failure ends
// the batch and is answered converted.
Result<void, StoreDbError> exec_batch(sqlite3* db, std::string_view sql);

// Prepares the first statement of `sql`; `tail`, when given, receives the text after it. An
// empty text prepares to a null statement without failing.
Result<Statement, StoreDbError> prepare_statement(sqlite3* db, std::string_view sql,
                                                  std::string_view* tail = nullptr);

// Rolls back the open transaction, if any, ignoring the outcome: the caller reports the
// failure that made it necessary.
void rollback_if_open(sqlite3* db);

}  // namespace qiv
