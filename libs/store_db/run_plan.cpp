/*
 * Applies write steps in order on one connection and collects the number of rows each changed.
 * run_plan_steps stops at the first step that fails or misses its guard, and leaves the earlier
 * steps' changes in place; run_plan puts a transaction around it and undoes them.
 */
#include "libs/store_db/run_plan.h"

#include "libs/store_db/bridge_statement.h"
#include "libs/store_db/sql_exec.h"
#include "libs/store_db/sqlite_error.h"

namespace qiv {
namespace {

Result<std::uint64_t, StoreDbError> run_step(sqlite3* db, const PlanStep& step) {
  if (auto checked = check_sql_params(step.params); !checked.ok()) return err(std::move(checked).error());
  auto prepared = prepare_bridge_statement(db, step.sql, step.params, false);
  if (!prepared.ok()) return err(std::move(prepared).error());
  sqlite3_stmt* stmt = prepared.value().get();
  // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so a statement that
  // writes nothing would report an earlier statement's rows: only a statement that moved the
  // total counter wrote rows of its own or through its triggers.
  const sqlite3_int64 total_before = sqlite3_total_changes64(db);
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return err(StoreDbError::sqlite("the statement returned a row where none was expected"));
  if (rc != SQLITE_DONE) return err(store_db_error_from_connection(db, rc));
  // An UPDATE that matches nothing after a step that changed 5 rows answers 0 here, not 5.
  if (sqlite3_total_changes64(db) == total_before) return std::uint64_t{0};
  // An INSERT of one row whose trigger updates 3 others moves the total by 4, but counts as 1.
  return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

}  // namespace

Result<std::vector<std::uint64_t>, StoreDbError> run_plan_steps(StoreConnection& conn,
                                                                std::span<const PlanStep> steps) {
  sqlite3* db = conn.handle();
  std::vector<std::uint64_t> counts;
  counts.reserve(steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto changed = run_step(db, steps[i]);
    if (!changed.ok()) return err(std::move(changed).error());
    // The step has already run, so only a rollback undoes it. An expected 0 is a guard too; the
    // second step expecting 1 and changing 0 fails with (1, 1, 0).
    if (steps[i].expect_changes && *steps[i].expect_changes != changed.value()) {
      return err(StoreDbError::guard_failed(i, *steps[i].expect_changes, changed.value()));
    }
    counts.push_back(changed.value());
  }
  return counts;
}

Result<std::vector<std::uint64_t>, StoreDbError> run_plan(StoreConnection& conn,
                                                          std::span<const PlanStep> steps) {
  sqlite3* db = conn.handle();
  // Takes the write lock before any step runs. A failure here returns without a rollback, so a
  // transaction the caller already had open is left alone.
  if (auto r = exec_batch(db, "BEGIN IMMEDIATE"); !r.ok()) return err(std::move(r).error());
  auto counts = run_plan_steps(conn, steps);
  if (counts.ok()) {
    if (auto r = exec_batch(db, "COMMIT"); !r.ok()) counts = err(std::move(r).error());
  }
  // A failed COMMIT can leave the transaction open, while some errors make SQLite end it by
  // itself. The error is already held in `counts`, so the rollback can't replace it.
  if (!counts.ok()) rollback_if_open(db);
  return counts;
}

}  // namespace qiv
