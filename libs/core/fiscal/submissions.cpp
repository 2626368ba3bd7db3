/*
 * Reads and changes rows of fiscal_submissions, the queue of documents to report, and writes the
 * audit rows that go with them. A pick lists rows in creation order, a claim step moves one from
 * "queued" to "sending", and a resend puts a refused or doubtful row back to "queued". The sale or
 * return keeps a mirror of the status, so a resend changes both. Some functions run their
 * statements at once on the connection in DbState, while others only build a PlanStep for the
 * caller to run. Times come in from the caller as milliseconds.
 */
#include "libs/core/fiscal/submissions.h"

#include <algorithm>
#include <array>
#include <utility>

#include "libs/core/common/ids.h"
#include "libs/core/records/json.h"
#include "libs/store_db/run_plan.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// d is the row's own device, main the store's main PC (devices_one_main_uq allows one live
// main row per store, so no row is listed twice). A row made without a device reports under
// the main PC's id; a row whose device is gone has none (never the main PC's).
// ?5 and ?6, when ?5 is not NULL: only rows after (created_at, id) = (?5, ?6) in the order.
constexpr std::string_view kSelectSql =
    "SELECT f.id, f.doc_type, f.doc_id, "
    "CASE WHEN f.device_id IS NULL THEN main.fiscal_pos_id ELSE d.fiscal_pos_id END, f.created_at "
    "FROM fiscal_submissions f "
    "LEFT JOIN devices d ON d.id = f.device_id AND d.store_id = f.store_id AND d.deleted_at IS NULL "
    "LEFT JOIN devices main ON main.kind = 'main' AND main.store_id = f.store_id AND main.deleted_at IS NULL "
    "WHERE f.store_id = ?1 AND f.status = ?2 AND f.deleted_at IS NULL "
    "AND (?4 = 0 OR COALESCE(CASE WHEN f.device_id IS NULL THEN main.fiscal_pos_id ELSE d.fiscal_pos_id END, '') "
    "<> '') "
    "AND (?2 <> 'queued' OR f.doc_type <> 'sale_return' OR EXISTS (SELECT 1 FROM fiscal_submissions s "
    "WHERE s.id = f.depends_on_id AND s.store_id = f.store_id AND s.status = 'accepted' AND s.deleted_at IS NULL)) "
    "AND (?5 IS NULL OR (f.created_at, f.id) > (?5, ?6)) "
    "ORDER BY f.created_at, f.id LIMIT ?3";

// The status condition makes the claim exclusive: once a row is "sending", a second claim matches
// nothing. The attempt is counted at the claim, before any answer is known.
constexpr std::string_view kClaimSql =
    "UPDATE fiscal_submissions SET status = 'sending', attempts = attempts + 1, sent_at = ?2, updated_at = ?2 "
    "WHERE id = ?1 AND status = 'queued'";

// The column order is the one read_submission_state unpacks; a row of another store or a deleted
// one is not found.
constexpr std::string_view kResendReadSql =
    "SELECT status, doc_type, doc_id FROM fiscal_submissions WHERE id = ?1 AND store_id = ?2 AND deleted_at IS NULL";

// Clears the last error and the test mark so that the row starts afresh, but keeps its attempts
// count. The status list repeats the check made in resend_fiscal_submission, so an accepted or
// sending row is left alone by the statement itself.
constexpr std::string_view kResendSql =
    "UPDATE fiscal_submissions SET status = 'queued', test_mode = 0, last_error_code = NULL, "
    "last_error_message = NULL, updated_at = ?2\n"
    "  WHERE id = ?1 AND store_id = ?3 AND status IN ('needs_check', 'rejected')";

// The invoice number is cleared along with the status, so a queued sale shows no number from an
// earlier answer.
constexpr std::string_view kSaleMirrorSql = "UPDATE sales SET fbr_status = 'queued', fbr_invoice_no = NULL WHERE id = ?1";
constexpr std::string_view kReturnMirrorSql =
    "UPDATE sale_returns SET fbr_status = 'queued', fbr_invoice_no = NULL WHERE id = ?1";

constexpr std::string_view kMainDeviceSql =
    "SELECT id FROM devices WHERE store_id = ?1 AND kind = 'main' AND deleted_at IS NULL";

// Takes the same nine parameters in the same order as the store variant below; only the fixed
// entity word differs.
constexpr std::string_view kAuditSql =
    "INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, device_id, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'fiscal_submission', ?6, ?7, ?8, ?9)";

constexpr std::string_view kStoreAuditSql =
    "INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, device_id, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'store', ?6, ?7, ?8, ?9)";

// A read failure counts as no main device: an audit row without one is still worth writing.
std::optional<std::string> main_device_of(StoreConnection& conn, std::string_view store_id) {
  std::array<ServiceParam, 1> params{ServiceParam(std::string(store_id))};
  auto row = query_one<std::string>(conn, kMainDeviceSql, params, [](const ServiceRow& r) { return r.text(0); });
  if (!row.ok() || !row.value().found()) return std::nullopt;
  return std::move(row).value().value();
}

// The first three columns, each text: a pick's id, doc_type, doc_id; a resend's status,
// doc_type, doc_id.
Result<std::array<std::string, 3>, StoreDbError> three_texts(const ServiceRow& r) {
  // Stops at the first column that cannot be read as text, so a caller never gets a partly filled
  // array.
  std::array<std::string, 3> texts;
  for (int i = 0; i < 3; ++i) {
    auto text = r.text(i);
    if (!text.ok()) return err(std::move(text).error());
    texts[static_cast<std::size_t>(i)] = std::move(text).value();
  }
  return texts;
}

}  // namespace

// Lists one page of at most kFiscalPickLimit rows, oldest first, with the id settling equal times.
// Passing the last pick as `after` gives the next page: after (1000, "b") comes (1000, "c") but
// not (1000, "a"), and rows inserted or removed earlier in the order do not shift it. When
// "queued" rows are asked for, a return is listed only once the submission it depends on is
// accepted; other statuses skip that condition. With require_pos_id, rows whose device has no POS
// id or an empty one are left out.
Result<std::vector<SubmissionPick>, AppError> fiscal_select_submissions(StoreConnection& conn,
                                                                        std::string_view store_id,
                                                                        std::string_view status,
                                                                        bool require_pos_id,
                                                                        const SubmissionPick* after) {
  // The positions match ?1 to ?6 in kSelectSql. Without `after`, the last two are NULL, which
  // turns the paging condition off.
  std::array<ServiceParam, 6> params{ServiceParam(std::string(store_id)),
                                     ServiceParam(std::string(status)),
                                     ServiceParam(kFiscalPickLimit),
                                     ServiceParam(std::int64_t{require_pos_id ? 1 : 0}),
                                     after ? ServiceParam(after->created_at) : ServiceParam(),
                                     after ? ServiceParam(after->id) : ServiceParam()};
  auto rows = query_list<SubmissionPick>(conn, kSelectSql, params,
                                         [](const ServiceRow& r) -> Result<SubmissionPick, StoreDbError> {
                                           auto texts = three_texts(r);
                                           if (!texts.ok()) return err(std::move(texts).error());
                                           // May be NULL when require_pos_id is false, so it is
                                           // read as optional and passed on as none.
                                           auto pos_id = r.optional_text(3);
                                           if (!pos_id.ok()) return err(std::move(pos_id).error());
                                           auto created_at = r.integer(4);
                                           if (!created_at.ok()) return err(std::move(created_at).error());
                                           // The names refer into `texts`, so the moves below take
                                           // the strings out of it without copying.
                                           auto& [id, doc_type, doc_id] = texts.value();
                                           return SubmissionPick{std::move(id), std::move(doc_type), std::move(doc_id),
                                                                 std::move(pos_id).value(), created_at.value()};
                                         });
  if (!rows.ok()) return err(AppError::from(rows.error()));
  return std::move(rows).value();
}

// A view of the constant the pick itself runs, so it stays valid for the whole program and cannot
// differ from the real query.
std::string_view fiscal_select_statement() { return kSelectSql; }

// Only builds the step; nothing is claimed until the caller runs it. Exactly one change is
// expected, whereas a row that is gone or no longer "queued" changes none, so a send must not
// start unless the step succeeded.
PlanStep claim_step(std::string_view submission_id, std::int64_t now_ms) {
  PlanStep step;
  step.sql = std::string(kClaimSql);
  step.params = nlohmann::json::array({std::string(submission_id), now_ms});
  step.expect_changes = 1;
  return step;
}

// Doubles the wait from 30 seconds up to 10 minutes: 0 or 1 failures give 30,000 ms, 2 give
// 60,000, 5 give 480,000, and 6 would give 960,000 but are held to 600,000.
std::int64_t fiscal_backoff_ms(std::uint32_t failures) {
  // Raising 0 to 1 before subtracting keeps the unsigned value from wrapping round, and the limit
  // of 10 keeps the shift small enough for 64 bits however many failures there were.
  const std::uint32_t k = std::min<std::uint32_t>(std::max<std::uint32_t>(failures, 1) - 1, 10);
  return std::min<std::int64_t>(std::int64_t{30'000} << k, 600'000);
}

// The connection and store id must be present, as they are used without a check here;
// resend_fiscal_submission tests database_open first. A failed read keeps its own error, apart
// from a row that is not there.
Result<SubmissionState, AppError> read_submission_state(DbState& db, std::string_view submission_id) {
  std::array<ServiceParam, 2> read_params{ServiceParam(std::string(submission_id)), ServiceParam(*db.store_id)};
  auto read = query_one<std::array<std::string, 3>>(*db.connection, kResendReadSql, read_params, &three_texts);
  if (!read.ok()) return err(AppError::from(read.error()));
  if (!read.value().found()) return err(AppError::fiscal_not_found());
  auto [status, doc_type, doc_id] = std::move(read).value().value();
  return SubmissionState{std::move(status), std::move(doc_type), std::move(doc_id)};
}

// Works in a fixed order: read the state, requeue the row, mirror it on the sale or return, then
// write the audit row. The first error ends it, and no transaction is opened here, so undoing the
// earlier writes depends on one held by the caller.
Result<void, AppError> resend_fiscal_submission(DbState& db, std::string_view submission_id,
                                                const std::optional<std::string>& by, std::int64_t now_ms) {
  if (!database_open(db)) return err(AppError::database_locked());
  StoreConnection& conn = *db.connection;
  const std::string store_id = *db.store_id;
  const std::string id(submission_id);

  auto read = read_submission_state(db, id);
  if (!read.ok()) return err(std::move(read).error());
  // Read before the update because the audit row needs the old status, which the update
  // overwrites.
  const auto [status, doc_type, doc_id] = std::move(read).value();
  // A queued or sending row is already on its way and an accepted one is final, so none of them
  // may be resent.
  if (status != "rejected" && status != "needs_check") return err(AppError::fiscal_bad_state());

  std::array<ServiceParam, 3> resend_params{ServiceParam(id), ServiceParam(now_ms), ServiceParam(store_id)};
  if (auto r = execute_with_params(conn, kResendSql, resend_params); !r.ok()) return err(AppError::from(r.error()));

  std::array<ServiceParam, 1> mirror_params{ServiceParam(doc_id)};
  const std::string_view mirror_sql = doc_type == "sale" ? kSaleMirrorSql : kReturnMirrorSql;
  if (auto r = execute_with_params(conn, mirror_sql, mirror_params); !r.ok()) return err(AppError::from(r.error()));

  // The details hold the status left behind, for example {"from":"rejected"}.
  return write_fiscal_audit(db, "fiscal.resend", id, nlohmann::json{{"from", status}}, by, now_ms);
}

// Writes the row at once. The same `by` fills both user_id and approved_by, and both are NULL
// without one. A missing main device leaves device_id NULL, but failing to make an id stops the
// write.
Result<void, AppError> write_fiscal_audit(DbState& db, std::string_view action, std::string_view submission_id,
                                          const nlohmann::json& details, const std::optional<std::string>& by,
                                          std::int64_t now_ms) {
  if (!database_open(db)) return err(AppError::database_locked());
  StoreConnection& conn = *db.connection;
  const std::string& store_id = *db.store_id;
  const std::optional<std::string> device_id = main_device_of(conn, store_id);
  auto audit_id = new_uuid_v7();
  if (!audit_id.ok()) return err(AppError::io(audit_id.error()));

  PlanStep step;
  step.sql = std::string(kAuditSql);
  step.params = nlohmann::json::array({audit_id.value(), store_id, or_null(by), or_null(by), std::string(action),
                                       std::string(submission_id),
                                       record_text(details),
                                       or_null(device_id), now_ms});
  std::array<PlanStep, 1> plan{std::move(step)};
  if (auto ran = run_plan(conn, plan); !ran.ok()) return err(AppError::from(ran.error()));
  return {};
}

// Returns the insert without running it, so the caller chooses when it runs and beside which other
// steps. The store is its own entity here, hence its id is bound twice, as store_id and as
// entity_id.
Result<PlanStep, AppError> fiscal_store_audit_step(DbState& db, std::string_view store_id, std::string_view action,
                                                   const nlohmann::json& details,
                                                   const std::optional<std::string>& by, std::int64_t now_ms) {
  auto device_id = find_main_device_id(db, store_id);
  if (!device_id.ok()) return err(std::move(device_id).error());
  auto audit_id = new_uuid_v7();
  if (!audit_id.ok()) return err(AppError::io(audit_id.error()));
  PlanStep step;
  step.sql = std::string(kStoreAuditSql);
  step.params = nlohmann::json::array({audit_id.value(), std::string(store_id), or_null(by), or_null(by),
                                       std::string(action), std::string(store_id), record_text(details),
                                       or_null(device_id.value()), now_ms});
  return step;
}

// The only error is a missing connection. No main device and a failed lookup both come back as
// none, and the store id is taken from the argument, not from DbState.
Result<std::optional<std::string>, AppError> find_main_device_id(DbState& db, std::string_view store_id) {
  if (!db.connection) return err(AppError::database_locked());
  return main_device_of(*db.connection, store_id);
}

}  // namespace qiv
