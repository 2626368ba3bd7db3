#include "libs/store_db/query_json.h"

#include "libs/store_db/bridge_statement.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {

Result<nlohmann::ordered_json, StoreDbError> query_json(StoreConnection& conn, std::string_view sql,
                                                        const nlohmann::json& params, QueryMethod method,
                                                        bool read_only) {
  sqlite3* db = conn.handle();
  auto values = json_to_sql_params(params);
  if (!values.ok()) return err(std::move(values).error());
  auto prepared = prepare_bridge_statement(db, sql, values.value(), read_only);
  if (!prepared.ok()) return err(std::move(prepared).error());
  sqlite3_stmt* stmt = prepared.value().get();

  if (method == QueryMethod::Run || sqlite3_column_count(stmt) == 0) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return err(StoreDbError::sqlite("the statement returned a row where none was expected"));
    if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
    return nlohmann::ordered_json::array();
  }
  if (method == QueryMethod::Get) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return row_to_json(stmt);
    if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
    return nlohmann::ordered_json(nullptr);
  }
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) rows.push_back(row_to_json(stmt));
  if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  return rows;
}

Result<nlohmann::ordered_json, StoreDbError> query_json_unguarded(StoreConnection& conn,
                                                                  std::string_view sql,
                                                                  const nlohmann::json& params,
                                                                  QueryMethod method) {
  return query_json(conn, sql, params, method, false);
}

}  // namespace qiv
