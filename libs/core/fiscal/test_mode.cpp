/*
 * Turns the rows marked test_mode = 1 into one plan of SQL steps and runs it on the open
 * connection. switch_fiscal_to_live checks the current credential, lets resolve_test_mode_rows
 * count the rows and run the plan, and saves the new token only once that plan has succeeded. The
 * order inside the plan matters, because both mirror updates find their documents through the mark
 * that the row update then clears.
 */
#include "libs/core/fiscal/test_mode.h"

#include <array>
#include <utility>
#include <vector>

#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/platform/unicode_text.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// Filters exactly as the two row updates below do, so under the caller's mutex the count equals
// the rows they change.
constexpr std::string_view kCountSql =
    "SELECT COUNT(*) FROM fiscal_submissions WHERE store_id = ?1 AND test_mode = 1 AND deleted_at IS NULL";

// The mirrors are set while the rows still carry their test mark, so they find the documents.
constexpr std::string_view kTestDocsWhere =
    " WHERE id IN (SELECT doc_id FROM fiscal_submissions WHERE store_id = ?1 AND doc_type = ?3 AND test_mode = 1 "
    "AND deleted_at IS NULL)";

// Clears the whole sandbox answer (invoice number, QR payload, errors, answer time), so a row
// accepted or rejected in test mode goes back to the queue without it.
constexpr std::string_view kReportRowsSql =
    "UPDATE fiscal_submissions SET status = 'queued', test_mode = 0, fiscal_invoice_no = NULL, qr_payload = NULL, "
    "last_error_code = NULL, last_error_message = NULL, answered_at = NULL, updated_at = ?2"
    " WHERE store_id = ?1 AND test_mode = 1 AND deleted_at IS NULL";

// Unlike the report statement, this one leaves the last error and answered_at in place.
constexpr std::string_view kSkipRowsSql =
    "UPDATE fiscal_submissions SET status = 'before_go_live', test_mode = 0, fiscal_invoice_no = NULL, "
    "qr_payload = NULL, updated_at = ?2"
    " WHERE store_id = ?1 AND test_mode = 1 AND deleted_at IS NULL";

constexpr std::string_view kGoLiveSql = "UPDATE store SET fiscal_go_live_at = ?2, updated_at = ?2 WHERE store_id = ?1";

// Sets only the text and parameters. A step that changes no row must not fail the plan, since a
// store without test rows still runs it.
PlanStep step(std::string_view sql, nlohmann::json params) {
  PlanStep s;
  s.sql = std::string(sql);
  s.params = std::move(params);
  return s;
}

// The table name is joined into the text because SQL cannot bind one, so pass only literals. The
// array order gives ?1 store id, ?2 mirror and ?3 document type, the last used inside
// kTestDocsWhere.
PlanStep mirror_step(std::string_view table, std::string_view store_id, std::string_view mirror,
                     std::string_view doc_type) {
  const std::string sql =
      "UPDATE " + std::string(table) + " SET fbr_status = ?2, fbr_invoice_no = NULL\n" + std::string(kTestDocsWhere);
  return step(sql, nlohmann::json::array({std::string(store_id), std::string(mirror), std::string(doc_type)}));
}

}  // namespace

Result<std::int64_t, AppError> count_test_mode_rows(DbState& db, std::string_view store_id) {
  if (!db.connection) return err(AppError::database_locked());
  std::array<ServiceParam, 1> params{ServiceParam(std::string(store_id))};
  auto counted = query_one<std::int64_t>(*db.connection, kCountSql, params,
                                         [](const ServiceRow& r) { return r.integer(0); });
  if (!counted.ok()) return err(AppError::from(counted.error()));
  return counted.value().found() ? counted.value().value() : 0;
}

// The count must come first: the plan clears the marks, so counting afterwards would give 0. Its
// connection check also covers the dereference of db.connection at the end.
Result<std::int64_t, AppError> resolve_test_mode_rows(DbState& db, std::string_view store_id, bool skip,
                                                      const std::optional<std::string>& by, std::int64_t now_ms) {
  auto counted = count_test_mode_rows(db, store_id);
  if (!counted.ok()) return err(std::move(counted).error());
  const std::int64_t rows = counted.value();
  // Built before anything is written, so a missing database ends the operation untouched.
  auto audit = fiscal_store_audit_step(db, store_id, "fiscal.test_mode_resolved",
                                       nlohmann::json{{"choice", skip ? "skip" : "report"}, {"rows", rows}}, by,
                                       now_ms);
  if (!audit.ok()) return err(std::move(audit).error());

  const std::string_view mirror = skip ? "before_go_live" : "queued";
  std::vector<PlanStep> plan;
  plan.push_back(mirror_step("sales", store_id, mirror, "sale"));
  plan.push_back(mirror_step("sale_returns", store_id, mirror, "sale_return"));
  plan.push_back(step(skip ? kSkipRowsSql : kReportRowsSql, nlohmann::json::array({std::string(store_id), now_ms})));
  if (skip) plan.push_back(step(kGoLiveSql, nlohmann::json::array({std::string(store_id), now_ms})));
  plan.push_back(std::move(audit).value());
  if (auto ran = run_plan(*db.connection, plan); !ran.ok()) return err(AppError::from(ran.error()));
  return rows;
}

Result<std::int64_t, AppError> switch_fiscal_to_live(DbState& db, SecretString token, bool skip,
                                                     const std::optional<std::string>& by, std::int64_t now_ms) {
  // Must precede the read of *db.store_id below, which needs an open store.
  if (!database_open(db)) return err(AppError::database_locked());
  {
    // Only whether a sandbox credential is there counts; its token is zeroed as this scope ends.
    const std::optional<FiscalCredential> current = load_fiscal_credential(db);
    if (!current || !current->sandbox || trim_white_space(token.view()).empty()) {
      return err(AppError::fiscal_bad_state());
    }
  }
  const std::string store_id = *db.store_id;
  // Once this returns, the rows stay changed. If the token save then fails, the sandbox credential
  // is still current, so a repeat passes the check above and no longer matches the rows already
  // resolved.
  auto resolved = resolve_test_mode_rows(db, store_id, skip, by, now_ms);
  if (!resolved.ok()) return err(std::move(resolved).error());
  if (auto saved = save_fiscal_token(db, std::move(token), false); !saved.ok()) return err(std::move(saved).error());
  return resolved.value();
}

}  // namespace qiv
