/*
 * Runs SQL on a connection the caller holds: a text is prepared, its positional values are bound,
 * it is stepped, and rows or change counts become results. Reads and executes share prepare_bound,
 * so a wrong parameter count fails before any step. The named reads pass a text and a column
 * reader to query_one or query_list, which reach run_service_rows and get each row as a
 * ServiceRow. A local owner finalizes the statement on every return path, so a ServiceRow is
 * usable only inside its callback.
 */
#include "libs/store_db/service_queries.h"

#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {
namespace {

// Statement texts, used exactly as written.
constexpr std::string_view kQuickCheckSql = "PRAGMA quick_check";
constexpr std::string_view kAppMetaValueSql = "SELECT value FROM app_meta WHERE key = ?1";
constexpr std::string_view kStoreNameSql = "SELECT store_name FROM store WHERE store_id = ?1";
constexpr std::string_view kTableNamesSql =
    "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name";
constexpr std::string_view kMigrationNamesSql = "SELECT name FROM _migrations ORDER BY name";
// Ends where the table name goes: SQL cannot bind an identifier as a parameter, so
// query_table_row_count appends it quoted.
constexpr std::string_view kRowCountSqlPrefix = "SELECT COUNT(*) FROM ";
// excluded.value is the value the insert tried to store, so a repeated call replaces the old id
// instead of failing on the existing key.
constexpr std::string_view kRestoreStoreIdSql =
    "INSERT INTO app_meta (key, value) VALUES ('store_id', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kForeignKeyIssuesSql = "SELECT COUNT(*) FROM pragma_foreign_key_check";
// SQLite builds the JSON, so it escapes the texts itself and a NULL column becomes a JSON null;
// the result is TEXT whenever a row exists, as first_text requires.
constexpr std::string_view kPrinterSettingsSql =
    "SELECT json_object('printer', printer_name, 'paperWidth', paper_width, 'cashDrawer', "
    "cash_drawer, 'autoPrint', auto_print) FROM store LIMIT 1";

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

// Prepares the statement and binds exactly as many values as it declares.
Result<Statement, StoreDbError> prepare_bound(sqlite3* db, std::string_view sql,
                                              std::span<const ServiceParam> params) {
  auto prepared = prepare_statement(db, sql);
  if (!prepared.ok()) return err(std::move(prepared).error());
  // Blank or comment-only text prepares without error to a null statement; failing here keeps that
  // null away from the bind and step calls. No tail is asked for, so text after the first
  // statement is not run.
  if (!prepared.value()) return err(StoreDbError::sqlite("the statement text holds no statement"));
  Statement stmt = std::move(prepared).value();
  if (auto bound = bind_service_params(db, stmt.get(), params); !bound.ok()) return err(std::move(bound).error());
  return stmt;
}

Result<std::int64_t, StoreDbError> execute_bound(StoreConnection& conn, std::string_view sql,
                                                 std::span<const ServiceParam> params) {
  sqlite3* db = conn.handle();
  auto prepared = prepare_bound(db, sql, params);
  if (!prepared.ok()) return err(std::move(prepared).error());
  sqlite3_stmt* stmt = prepared.value().get();
  // Stepping a writing statement once already applies its change, so one that would answer
  // rows (RETURNING, some pragmas) is refused before it runs rather than after.
  if (sqlite3_column_count(stmt) > 0 && !sqlite3_stmt_readonly(stmt)) {
    return err(StoreDbError::sqlite("execute cannot run a statement that returns rows"));
  }
  // Must be read before the step. If the total is 10 and an UPDATE changes 3 rows, it becomes 13
  // and the answer is 3; a CREATE TABLE leaves it at 10 and the answer is 0.
  std::int64_t before = sqlite3_total_changes64(db);
  int rc = sqlite3_step(stmt);
  // Reached only by a statement SQLite reports as read-only, such as a SELECT that finds a row. A
  // SELECT that finds none goes straight to SQLITE_DONE and answers 0.
  if (rc == SQLITE_ROW) return err(StoreDbError::sqlite("execute cannot run a statement that returns rows"));
  if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  // sqlite3_changes64 keeps the previous statement's count after a statement that changes
  // no rows (DDL, pragmas); the total tells whether this one changed anything.
  if (sqlite3_total_changes64(db) == before) return std::int64_t{0};
  // Counts only the rows the statement changed directly; rows changed by its triggers raise the
  // total above but are not in this number.
  return static_cast<std::int64_t>(sqlite3_changes64(db));
}

Result<std::string, StoreDbError> first_text(const ServiceRow& row) { return row.text(0); }

// `text` between two `quote` characters, each one inside doubled.
std::string quoted_with(std::string_view text, char quote) {
  std::string quoted(1, quote);
  quoted.reserve(text.size() + 2);
  for (char c : text) {
    // Doubling keeps an inner quote from ending the literal: with a single quote, it's (4 bytes)
    // becomes 'it''s' (7 bytes). Comparing bytes is enough for UTF-8, where an ASCII quote never
    // occurs inside a longer character.
    if (c == quote) quoted += quote;
    quoted += c;
  }
  quoted += quote;
  return quoted;
}
Result<std::int64_t, StoreDbError> first_integer(const ServiceRow& row) { return row.integer(0); }

}  // namespace

Result<void, StoreDbError> bind_service_params(sqlite3* db, sqlite3_stmt* stmt, std::span<const ServiceParam> params) {
  int declared = sqlite3_bind_parameter_count(stmt);
  // SQLite treats an unbound parameter as NULL, so too few values would otherwise run unnoticed.
  // The count is the highest index used: a text that repeats ?1 declares 1, not 2.
  if (static_cast<std::size_t>(declared) != params.size()) {
    return err(StoreDbError::sqlite("wrong number of parameters: the statement has " +
                                    std::to_string(declared) + ", " + std::to_string(params.size()) +
                                    " given"));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite numbers parameters from 1, so params[0] goes to ?1.
    int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    if (const auto* text = std::get_if<std::string>(&params[i])) {
      // SQLITE_TRANSIENT makes SQLite copy the text before returning, so `params` need not outlive
      // this call. The explicit size keeps zero bytes inside the text.
      rc = sqlite3_bind_text64(stmt, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
      rc = sqlite3_bind_int64(stmt, index, *number);
    } else if (const auto* real = std::get_if<double>(&params[i])) {
      rc = sqlite3_bind_double(stmt, index, *real);
    } else {
      rc = sqlite3_bind_null(stmt, index);
    }
    // Values bound before the failing one stay on the statement; prepare_bound drops it, while a
    // caller that keeps its own must not step it as if fully bound.
    if (rc != SQLITE_OK) return err(store_db_error_from_connection(db, rc));
  }
  return {};
}

// Reads the stored class, so it has to run before any converting column read, after which SQLite
// no longer defines the type. An integer in column 0, named value, gives "invalid column type
// INTEGER at index 0 (value), expected TEXT".
StoreDbError ServiceRow::wrong_type(int column, std::string_view expected) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return StoreDbError::sqlite("invalid column type " +
                              std::string(storage_class_name(sqlite3_column_type(stmt_, column))) +
                              " at index " + std::to_string(column) + " (" + (name ? name : "?") +
                              "), expected " + std::string(expected));
}

Result<std::string, StoreDbError> ServiceRow::text(int column) const {
  // Checked first because sqlite3_column_text would quietly convert a number to text instead of
  // failing.
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return err(wrong_type(column, "TEXT"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Asked after sqlite3_column_text, so the size is that of the UTF-8 form just fetched. The bytes
  // belong to the statement and last only until its next step, hence the copy below.
  int size = sqlite3_column_bytes(stmt_, column);
  return std::string(data ? data : "", data ? static_cast<std::size_t>(size) : 0);
}

Result<std::optional<std::string>, StoreDbError> ServiceRow::optional_text(int column) const {
  // NULL is answered before text() sees it, since text() refuses it; an INTEGER or BLOB still
  // fails.
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::string>();
  auto r = text(column);
  if (!r.ok()) return err(std::move(r).error());
  return std::optional<std::string>(std::move(r).value());
}

Result<std::int64_t, StoreDbError> ServiceRow::integer(int column) const {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return err(wrong_type(column, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>, StoreDbError> ServiceRow::optional_integer(int column) const {
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto r = integer(column);
  if (!r.ok()) return err(std::move(r).error());
  return std::optional<std::int64_t>(r.value());
}

// Any nonzero integer is true, so 2 and -1 count as well as 1; NULL is a type error, not false.
Result<bool, StoreDbError> ServiceRow::flag(int column) const {
  auto r = integer(column);
  if (!r.ok()) return err(std::move(r).error());
  return r.value() != 0;
}

Result<bool, StoreDbError> run_service_rows(StoreConnection& conn, std::string_view sql,
                                            std::span<const ServiceParam> params, bool first_only,
                                            const std::function<Result<void, StoreDbError>(const ServiceRow&)>& on_row) {
  sqlite3* db = conn.handle();
  auto prepared = prepare_bound(db, sql, params);
  if (!prepared.ok()) return err(std::move(prepared).error());
  sqlite3_stmt* stmt = prepared.value().get();
  bool any = false;
  while (true) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    // A failure can come after rows were already handed to `on_row`; query_list then drops what it
    // collected and answers only the error.
    if (rc != SQLITE_ROW) return err(store_db_error_from_connection(db, rc));
    any = true;
    auto r = on_row(ServiceRow(stmt));
    if (!r.ok()) return err(std::move(r).error());
    // Leaves the statement unfinished; its finalizer ends it, so later rows are never computed.
    if (first_only) break;
  }
  return any;
}

Result<std::int64_t, StoreDbError> execute_sql(StoreConnection& conn, std::string_view sql) {
  return execute_bound(conn, sql, {});
}

Result<std::int64_t, StoreDbError> execute_with_param(StoreConnection& conn, std::string_view sql,
                                                      std::string_view value) {
  const ServiceParam params[] = {std::string(value)};
  return execute_bound(conn, sql, params);
}

Result<std::int64_t, StoreDbError> execute_with_params(StoreConnection& conn, std::string_view sql,
                                                       std::span<const ServiceParam> values) {
  return execute_bound(conn, sql, values);
}

// A damaged database can yield several rows, of which only the first problem is answered.
Result<OneRow<std::string>, StoreDbError> query_quick_check(StoreConnection& conn) {
  return query_one<std::string>(conn, kQuickCheckSql, {}, first_text);
}

// A missing key answers no row, but a key whose value is NULL or not TEXT is an error from
// first_text.
Result<OneRow<std::string>, StoreDbError> query_app_meta_text(StoreConnection& conn, std::string_view key) {
  const ServiceParam params[] = {std::string(key)};
  return query_one<std::string>(conn, kAppMetaValueSql, params, first_text);
}

Result<OneRow<std::string>, StoreDbError> query_store_name(StoreConnection& conn, std::string_view store_id) {
  const ServiceParam params[] = {std::string(store_id)};
  return query_one<std::string>(conn, kStoreNameSql, params, first_text);
}

Result<std::vector<std::string>, StoreDbError> collect_table_names(StoreConnection& conn) {
  return query_list<std::string>(conn, kTableNamesSql, {}, first_text);
}

Result<std::vector<std::string>, StoreDbError> collect_migration_names(StoreConnection& conn) {
  return query_list<std::string>(conn, kMigrationNamesSql, {}, first_text);
}

// COUNT(*) always answers one row.
Result<std::int64_t, StoreDbError> query_count(StoreConnection& conn, std::string_view sql) {
  auto r = query_one<std::int64_t>(conn, sql, {}, first_integer);
  if (!r.ok()) return err(std::move(r).error());
  if (!r.value().found()) return err(StoreDbError::sqlite("the row count answered no row"));
  return r.value().value();
}

Result<std::int64_t, StoreDbError> query_table_row_count(StoreConnection& conn, std::string_view table) {
  std::string sql(kRowCountSqlPrefix);
  // Quoting lets a keyword serve as a name: order gives SELECT COUNT(*) FROM "order". An unknown
  // table fails when the statement is prepared.
  sql += quote_sql_identifier(table);
  return query_count(conn, sql);
}

Result<void, StoreDbError> upsert_store_id_for_restore(StoreConnection& conn, std::string_view store_id) {
  auto r = execute_with_param(conn, kRestoreStoreIdSql, store_id);
  if (!r.ok()) return err(std::move(r).error());
  return {};
}

Result<std::int64_t, StoreDbError> count_foreign_key_issues(StoreConnection& conn) {
  return query_count(conn, kForeignKeyIssuesSql);
}

Result<OneRow<std::string>, StoreDbError> query_printer_settings_json(StoreConnection& conn) {
  return query_one<std::string>(conn, kPrinterSettingsSql, {}, first_text);
}

std::string quote_sql_identifier(std::string_view name) { return quoted_with(name, '"'); }

std::string quote_sql_string(std::string_view text) { return quoted_with(text, '\''); }

}  // namespace qiv
