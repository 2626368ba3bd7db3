// Service queries: the fixed statements that native services run on a store connection the
// caller already holds (under the database mutex, or a connection opened on a file being
// restored), and the three execute operations through which services write.
//
// Every statement is prepared afresh on each call, bound by position (?1, ?2, …) with exactly
// as many values as it declares, and released before returning. A single-row read takes the
// first row and ignores the rest; having no row is its own outcome (OneRow::none), never a
// failure: the calling service decides what a missing row means.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sqlite3.h>

#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/service_param.h"
#include "libs/store_db/store_db_error.h"

namespace qiv {

// The outcome of a single-row read that ran without error: the row's value, or no row.
template <class T>
class OneRow {
 public:
  OneRow(T value) : value_(std::move(value)) {}
  static OneRow none() { return OneRow(); }

  bool found() const { return value_.has_value(); }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  OneRow() = default;
  std::optional<T> value_;
};

// The current row of a running statement, read column by column. Each reader accepts one
// storage class; any other class (NULL included, unless the reader is optional) fails the
// whole read with a column-type error.
class ServiceRow {
 public:
  explicit ServiceRow(sqlite3_stmt* stmt) : stmt_(stmt) {}

  Result<std::string, StoreDbError> text(int column) const;
  Result<std::optional<std::string>, StoreDbError> optional_text(int column) const;
  Result<std::int64_t, StoreDbError> integer(int column) const;
  Result<std::optional<std::int64_t>, StoreDbError> optional_integer(int column) const;
  // INTEGER, true when not 0.
  Result<bool, StoreDbError> flag(int column) const;

 private:
  StoreDbError wrong_type(int column, std::string_view expected) const;

  sqlite3_stmt* stmt_;
};

template <class T>
using RowReader = std::function<Result<T, StoreDbError>(const ServiceRow&)>;

// Runs `sql` with `params`; for each row (only the first when `first_only`) calls `on_row`,
// whose first failure ends the read with that error. Answers whether any row was seen.
Result<bool, StoreDbError> run_service_rows(StoreConnection& conn, std::string_view sql,
                                            std::span<const ServiceParam> params, bool first_only,
                                            const std::function<Result<void, StoreDbError>(const ServiceRow&)>& on_row);

template <class T>
Result<OneRow<T>, StoreDbError> query_one(StoreConnection& conn, std::string_view sql,
                                          std::span<const ServiceParam> params, const RowReader<T>& read) {
  std::optional<T> value;
  auto ran = run_service_rows(conn, sql, params, true,
                              [&](const ServiceRow& row) -> Result<void, StoreDbError> {
                                auto r = read(row);
                                if (!r.ok()) return err(std::move(r).error());
                                value = std::move(r).value();
                                return {};
                              });
  if (!ran.ok()) return err(std::move(ran).error());
  if (!value) return OneRow<T>::none();
  return OneRow<T>(std::move(*value));
}

template <class T>
Result<std::vector<T>, StoreDbError> query_list(StoreConnection& conn, std::string_view sql,
                                                std::span<const ServiceParam> params, const RowReader<T>& read) {
  std::vector<T> rows;
  auto ran = run_service_rows(conn, sql, params, false,
                              [&](const ServiceRow& row) -> Result<void, StoreDbError> {
                                auto r = read(row);
                                if (!r.ok()) return err(std::move(r).error());
                                rows.push_back(std::move(r).value());
                                return {};
                              });
  if (!ran.ok()) return err(std::move(ran).error());
  return rows;
}

// The execute operations: prepare, bind, step to completion, release; answer the number of
// rows the statement itself changed (0 for a statement that changes no rows). A statement
// whose parameter count differs from the values given, or that yields a result row, fails.
// A statement that would write and also yields result rows is refused before it runs, so a
// failed execute never leaves a change behind.
Result<std::int64_t, StoreDbError> execute_sql(StoreConnection& conn, std::string_view sql);
Result<std::int64_t, StoreDbError> execute_with_param(StoreConnection& conn, std::string_view sql,
                                                      std::string_view value);
Result<std::int64_t, StoreDbError> execute_with_params(StoreConnection& conn, std::string_view sql,
                                                       std::span<const ServiceParam> values);

// Binds `params` to the prepared `stmt` by position (?1, ?2, …); a statement declaring another
// number of parameters fails before anything is bound. For callers that keep a statement and
// run it many times (reset between runs); the others use the operations above.
Result<void, StoreDbError> bind_service_params(sqlite3* db, sqlite3_stmt* stmt, std::span<const ServiceParam> params);

// ---- Restore from the cloud ------------------------------------------------------------------

// Sets app_meta's store_id (creating the key when it is missing) on a database being built.
Result<void, StoreDbError> upsert_store_id_for_restore(StoreConnection& conn, std::string_view store_id);
// The number of rows pragma_foreign_key_check reports.
Result<std::int64_t, StoreDbError> count_foreign_key_issues(StoreConnection& conn);

// ---- Diagnostics archive -------------------------------------------------------------------

// "PRAGMA quick_check": the first row's text ("ok" for a healthy database).
Result<OneRow<std::string>, StoreDbError> query_quick_check(StoreConnection& conn);
// The text value of one app_meta key.
Result<OneRow<std::string>, StoreDbError> query_app_meta_text(StoreConnection& conn, std::string_view key);
// The shop's name as its store row keeps it (the page's store page writes it); no row for a
// store whose row the page has not made yet.
Result<OneRow<std::string>, StoreDbError> query_store_name(StoreConnection& conn, std::string_view store_id);
// The tables of the main database (internal sqlite_ tables left out), in name order.
Result<std::vector<std::string>, StoreDbError> collect_table_names(StoreConnection& conn);
// The applied migration names, in name order.
Result<std::vector<std::string>, StoreDbError> collect_migration_names(StoreConnection& conn);
// COUNT(*) of a table, the name quoted as an SQL identifier.
Result<std::int64_t, StoreDbError> query_table_row_count(StoreConnection& conn, std::string_view table);
// The store's printer settings as a JSON object text, from the first store row.
Result<OneRow<std::string>, StoreDbError> query_printer_settings_json(StoreConnection& conn);

// For statements built at run time: `name` in double quotes with each double quote inside
// doubled (one identifier whatever it holds), and `text` in single quotes with each single
// quote inside doubled (one string literal).
std::string quote_sql_identifier(std::string_view name);
std::string quote_sql_string(std::string_view text);

}  // namespace qiv
