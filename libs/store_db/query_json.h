// The read path of the SQL bridge: one statement with JSON parameters, answered as JSON rows.
// The native services' status and count queries use it on the live connection under the
// database mutex; the page's db_query goes through query_json_text_for_page and counters
// through query_json_for_counter, each under its authorizer.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/plan_step.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// Converts `params` (BadParam before anything is prepared), prepares `sql` afresh as exactly
// one statement with exactly as many parameters as values (see bridge_statement.h) and runs
// it. "all"/"values": the array of rows; "get": the first row or null; "run", or a statement
// without result columns: [] (a row produced there is a failure). Rows are arrays of column
// values (sql_values.h). With `read_only`, a statement that could write is refused (ReadOnly).
// The statement is not wrapped in a transaction.
Result<nlohmann::ordered_json, StoreDbError> query_json(StoreConnection& conn, std::string_view sql,
                                                        const nlohmann::json& params, QueryMethod method,
                                                        bool read_only);

// query_json with `read_only` false.
Result<nlohmann::ordered_json, StoreDbError> query_json_unguarded(StoreConnection& conn,
                                                                  std::string_view sql,
                                                                  const nlohmann::json& params,
                                                                  QueryMethod method);

// query_json_unguarded's answer written straight to compact JSON text, byte for byte what
// dumping query_json's value gives. The page's db_query uses it (page_authorizer.h): list
// answers of hundreds of rows then never become a value tree.
Result<std::string, StoreDbError> query_json_text(StoreConnection& conn, std::string_view sql,
                                                  const nlohmann::json& params, QueryMethod method);

// query_json_text's answer for a statement already prepared and bound by
// prepare_bridge_statement (the readers' path, reader_query.h, prepares under its own checks).
Result<std::string, StoreDbError> statement_json_text(sqlite3* db, sqlite3_stmt* stmt, QueryMethod method);

}  // namespace qiv
