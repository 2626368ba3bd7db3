// Preparing one statement of the SQL bridge (a query or a plan step): used by query_json.cpp
// and run_plan.cpp only.
#pragma once

#include <sqlite3.h>

#include <string_view>

#include "libs/platform/result.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sql_values.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// Prepares `sql` afresh as exactly one statement and binds `params` (which check_sql_params
// accepted) in place, so `params` must outlive the statement's next step. Refused with a database
// error: an empty text, text after the first statement other than blanks, ";" or comments
// (the library would silently not run it), a transaction-control statement (it would end or
// cut into the plan's transaction), and a value count that differs from the statement's
// parameter count (the library would bind NULL to the missing ones). With `read_only`, a
// statement that could change the database is refused with ReadOnly.
Result<Statement, StoreDbError> prepare_bridge_statement(sqlite3* db, std::string_view sql,
                                                         const nlohmann::json& params, bool read_only);

}  // namespace qiv
