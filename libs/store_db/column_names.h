// A table's column names read through a statement the caller prepared (for example over
// pragma_table_info), so that a restore can learn which columns a table has. Any caller
// holding the connection may use it.
#pragma once

#include <set>
#include <string>

#include <sqlite3.h>

#include "libs/platform/result.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// The first column of each row of `stmt` (stepped to the end) as a set of texts; the first
// failing row, or a value that is not text, ends the collection with its error.
Result<std::set<std::string>, StoreDbError> collect_column_names(sqlite3_stmt* stmt);

}  // namespace qiv
