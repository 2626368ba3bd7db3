// The value conversions of the SQL bridge: JSON parameters into SQL values, and stored column
// values back into JSON; and the same rule for one JSON value that a service binds itself.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"
#include "libs/store_db/service_param.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// Refuses what cannot be a parameter list, before anything is prepared: a `params` that is
// no array, or an array or object among its elements, with BadParam carrying it as compact
// JSON, cut short (utf8_prefix).
Result<void, StoreDbError> check_sql_params(const nlohmann::json& params);

// Binds params[i] to parameter i + 1, element by element: null → NULL, true/false → 1/0, an
// integer that fits 64 signed bits → INTEGER, a larger one or any other number → REAL, a
// string → TEXT. Only for params that check_sql_params accepted. Text is bound where it lies
// in `params`, never copied: `params` must outlive the statement's next step.
void bind_json_params(sqlite3_stmt* stmt, const nlohmann::json& params);

// One JSON value as an SQL value, by bind_json_params' rule for an element; an array or object,
// which the bridge refuses as a parameter, becomes TEXT: the value as compact JSON, object
// members in ascending key order (how rows pulled from elsewhere keep nested values).
ServiceParam sql_value_from_json(const nlohmann::json& value);

// The value stored in column `column` of the current row: NULL → null, INTEGER → integer,
// REAL → number (NaN and infinities → null), TEXT → string (bytes that are not UTF-8 become
// U+FFFD), BLOB → two lowercase hex digits per byte.
nlohmann::ordered_json column_to_json(sqlite3_stmt* stmt, int column);

// The current row as an array of its column values in column order.
nlohmann::ordered_json row_to_json(sqlite3_stmt* stmt);

// The current row written straight to compact JSON text, byte for byte what dumping
// row_to_json gives: large list answers skip building and freeing a value tree.
void append_row_json_text(sqlite3_stmt* stmt, std::string& out);

}  // namespace qiv
