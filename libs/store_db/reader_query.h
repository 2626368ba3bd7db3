// The page's reads on a reader connection (reader_pool.h): a second, read-only connection to
// the live store beside the one that writes, so a read never waits for another command's work.
// A reader takes only what gives the same answer on any connection: a single SELECT (a WITH
// or VALUES too) over the store's tables and the catalogue. Everything else is declined and
// goes to the writer as it always has: writes, pragmas (they read or set the writer's own
// settings, such as the boot check's page cache), the temporary schema (it lives on the
// writer), functions that report the writer's own last statement (changes, last_insert_rowid),
// whatever the page authorizer refuses, and any statement the reader cannot prepare, so that a
// mistake is answered by the writer in the words it always used. Called by the page's db_query
// with a reader lent by the pool; never under the database mutex.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/plan_step.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// The rule installed on a reader for each statement: SQLITE_OK for reading a table outside the
// temporary schema, a SELECT, a recursive query, a function the page may call that does not
// report the connection's own writes, and reading data_version (full-text search asks it as it
// runs); SQLITE_DENY for every other action.
int reader_authorizer(int action, const char* name1, const char* name2, const char* database, const char* accessor);

// The statement run on `reader`: its answer as query_json_text writes it (the same bytes the
// writer would answer), a failure while it ran, or none when the reader declines it (see
// above) and the writer must answer. Declined before anything runs, so nothing is half done.
Result<std::optional<std::string>, StoreDbError> query_json_text_on_reader(StoreConnection& reader, std::string_view sql,
                                                                           const nlohmann::json& params,
                                                                           QueryMethod method);

}  // namespace qiv
