// The statement authorizer for counters' SQL. While it is installed on the main PC's
// connection, the database judges every action of a statement as it is prepared: counters may
// not touch credentials or bookkeeping tables, change the schema, attach files, control
// transactions, set pragmas or call functions that reach files or the encryption layer.
// It is installed only by the LAN hub's handlers, under the database mutex, for exactly the
// span of a counter's statements; the page's and the services' statements never meet it.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/platform/result.h"
#include "libs/store_db/authorizer_guard.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/plan_step.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// The decision for one action, with the library's action code and arguments (null pointers
// for absent names). Answers SQLITE_OK or SQLITE_DENY, never SQLITE_IGNORE.
int counter_authorizer(int action, const char* name1, const char* name2, const char* database,
                       const char* accessor);

// Installs counter_authorizer on the connection; dropping the guard removes it, however the
// caller's span ends.
[[nodiscard]] inline AuthorizerGuard install_counter_authorizer(StoreConnection& conn) {
  return AuthorizerGuard(conn, counter_authorizer);
}

// A counter's query: query_json with the authorizer installed and `read_only` true, the
// authorizer removed again before returning. A denied action answers Refused, a statement
// that could write answers ReadOnly.
Result<nlohmann::ordered_json, StoreDbError> query_json_for_counter(StoreConnection& conn,
                                                                    std::string_view sql,
                                                                    const nlohmann::json& params,
                                                                    QueryMethod method);

}  // namespace qiv
