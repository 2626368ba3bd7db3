/*
 * Runs one bridge statement and turns its rows into a JSON value or straight into JSON text. Both
 * forms go through step_rows, which steps the statement, passes the rows it keeps to a callback
 * and reports an Answer; the caller then maps that Answer to [], null, one row or the array.
 * run_query puts the parameter check and the preparing in front, while statement_json_text enters
 * at step_rows with a statement that stays its caller's to release.
 */
#include "libs/store_db/query_json.h"

#include "libs/store_db/bridge_statement.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {
namespace {

// What a query answers: [] for "run" or a statement without result columns, one row or null
// for "get", every row for "all" and "values".
enum class Answer { Empty, OneRow, NoRow, Rows };

// Steps a prepared statement and hands each kept row to `on_row`; the writers below share it.
template <class OnRow>
Result<Answer, StoreDbError> step_rows(sqlite3* db, sqlite3_stmt* stmt, QueryMethod method, OnRow on_row) {
  // The column count outranks the method: an UPDATE without RETURNING sent as "get" answers []
  // here, not null.
  if (method == QueryMethod::Run || sqlite3_column_count(stmt) == 0) {
    int rc = sqlite3_step(stmt);
    // SELECT 1 sent as "run" fails here, while a SELECT that finds nothing still answers [].
    if (rc == SQLITE_ROW) return err(StoreDbError::sqlite("the statement returned a row where none was expected"));
    if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
    return Answer::Empty;
  }
  if (method == QueryMethod::Get) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      // The row must be read now, as its columns are valid only until the statement is stepped,
      // reset or finalized. Later rows are never stepped to, so an error among them goes unseen.
      on_row(stmt);
      return Answer::OneRow;
    }
    if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
    return Answer::NoRow;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) on_row(stmt);
  // The loop also ends on an error: rows already handed over are then dropped by the callers, so a
  // partial list is not answered.
  if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  return Answer::Rows;
}

// Prepares the statement and runs it (step_rows).
template <class OnRow>
Result<Answer, StoreDbError> run_query(StoreConnection& conn, std::string_view sql, const nlohmann::json& params,
                                       QueryMethod method, bool read_only, OnRow on_row) {
  sqlite3* db = conn.handle();
  if (auto checked = check_sql_params(params); !checked.ok()) return err(std::move(checked).error());
  auto prepared = prepare_bridge_statement(db, sql, params, read_only);
  if (!prepared.ok()) return err(std::move(prepared).error());
  // `prepared` owns the statement until this returns, so the callback must copy what it needs from
  // a row and not keep the pointer.
  return step_rows(db, prepared.value().get(), method, on_row);
}

// The compact JSON text of a run's rows, as run_query or step_rows collected them.
template <class Run>
Result<std::string, StoreDbError> json_text_of(Run run) {
  // The outer bracket is written before it is known whether the answer is a list.
  std::string text = "[";
  bool first = true;
  auto answer = run([&](sqlite3_stmt* stmt) {
    if (!first) text.push_back(',');
    first = false;
    append_row_json_text(stmt, text);
  });
  if (!answer.ok()) return err(std::move(answer).error());
  switch (answer.value()) {
    case Answer::Empty: return std::string("[]");
    case Answer::NoRow: return std::string("null");
    // One row [1,2] has left "[[1,2]" in the text; without its first character it is the row
    // itself.
    case Answer::OneRow: return text.substr(1);
    case Answer::Rows: break;
  }
  // Rows [1] and [2] stand as "[[1],[2]" until this closes them; with no rows, "[" becomes "[]".
  text.push_back(']');
  return text;
}

}  // namespace

Result<nlohmann::ordered_json, StoreDbError> query_json(StoreConnection& conn, std::string_view sql,
                                                        const nlohmann::json& params, QueryMethod method,
                                                        bool read_only) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  auto answer = run_query(conn, sql, params, method, read_only,
                          [&rows](sqlite3_stmt* stmt) { rows.push_back(row_to_json(stmt)); });
  if (!answer.ok()) return err(std::move(answer).error());
  switch (answer.value()) {
    case Answer::Empty: return nlohmann::ordered_json::array();
    case Answer::NoRow: return nlohmann::ordered_json(nullptr);
    // step_rows called the callback exactly once for OneRow, so index 0 exists.
    case Answer::OneRow: return std::move(rows[0]);
    case Answer::Rows: break;
  }
  return rows;
}

Result<nlohmann::ordered_json, StoreDbError> query_json_unguarded(StoreConnection& conn,
                                                                  std::string_view sql,
                                                                  const nlohmann::json& params,
                                                                  QueryMethod method) {
  return query_json(conn, sql, params, method, false);
}

Result<std::string, StoreDbError> query_json_text(StoreConnection& conn, std::string_view sql,
                                                  const nlohmann::json& params, QueryMethod method) {
  return json_text_of([&](auto on_row) { return run_query(conn, sql, params, method, false, on_row); });
}

Result<std::string, StoreDbError> statement_json_text(sqlite3* db, sqlite3_stmt* stmt, QueryMethod method) {
  return json_text_of([&](auto on_row) { return step_rows(db, stmt, method, on_row); });
}

}  // namespace qiv
