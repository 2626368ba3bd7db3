// The fiscal submission queue: the rows of `fiscal_submissions` that the database's triggers
// create for every sale and return of a reporting store, and what the native side does with
// them outside the worker's recording of answers: the selection of rows to send or look up,
// the claim step of a sending batch, the back-off after a failed batch, the resend by hand, and
// the audit rows of the manual transitions.
//
// Every operation runs with the database mutex held by its caller (the fiscal worker or a
// fiscal command); none takes a lock. Failures are AppError values: DATABASE_LOCKED without an
// open database and store, FISCAL_NOT_FOUND / FISCAL_BAD_STATE for a resend, and the store
// database's own error otherwise (a claim plan whose row is no longer queued fails whole with
// "GUARD_FAILED:{step}:1:0" and claims nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/plan_step.h"

namespace qiv {

// One selected row: what the document pick needs to build and claim it.
struct SubmissionPick {
  std::string id;
  std::string doc_type;  // "sale" or "sale_return"
  std::string doc_id;
  // The point-of-sale id registered with the authority for the PC that made the document
  // (the main PC's for a document made without one); none when that device row is missing.
  std::optional<std::string> pos_id;
  std::int64_t created_at = 0;  // epoch ms: with the id, the row's place in the selection order
};

inline constexpr std::int64_t kFiscalPickLimit = 20;

// The oldest rows of the store in `status` (at most 20, by created_at then id), or with `after`
// the oldest that come after that row in this order. With `require_pos_id` (a PC not linked to
// the cloud) a row without a point-of-sale id is left out; a queued return waits until its
// sale's row is accepted.
Result<std::vector<SubmissionPick>, AppError> fiscal_select_submissions(StoreConnection& conn,
                                                                        std::string_view store_id,
                                                                        std::string_view status,
                                                                        bool require_pos_id,
                                                                        const SubmissionPick* after = nullptr);

// The selection's statement (?1 store id, ?2 status, ?3 the limit, ?4 1 when a POS id is
// required, ?5 and ?6 the created_at and id to start after, both NULL from the oldest), for the
// benchmark's raw floor and its query plan.
std::string_view fiscal_select_statement();

// The step that claims one queued row for sending: one changed row expected, so a batch's plan
// claims all its rows or none.
PlanStep claim_step(std::string_view submission_id, std::int64_t now_ms);

// Milliseconds to wait after the `failures`-th failed sending batch in a row: 30 s doubling
// up to 10 minutes.
std::int64_t fiscal_backoff_ms(std::uint32_t failures);

// A live row of the open store as a manual transition reads it: status, doc_type, doc_id.
// FISCAL_NOT_FOUND when there is none; its read error otherwise. The database must be open.
struct SubmissionState {
  std::string status;
  std::string doc_type;
  std::string doc_id;
};
Result<SubmissionState, AppError> read_submission_state(DbState& db, std::string_view submission_id);

// Puts a rejected or needs-check row back in the queue, clears its errors, mirrors "queued" on
// its sale or return and writes the "fiscal.resend" audit row. Each write stands alone: a
// failure answers its error and keeps the writes before it.
Result<void, AppError> resend_fiscal_submission(DbState& db, std::string_view submission_id,
                                                const std::optional<std::string>& by, std::int64_t now_ms);

// One audit row on a submission, by `by` (also its approver) or nobody, on the main device.
Result<void, AppError> write_fiscal_audit(DbState& db, std::string_view action, std::string_view submission_id,
                                          const nlohmann::json& details, const std::optional<std::string>& by,
                                          std::int64_t now_ms);

// One audit row on the store itself (entity "store", its id `store_id`), by `by` (also its
// approver) or nobody, on the main device, as a step of the caller's plan. DATABASE_LOCKED
// without a connection.
Result<PlanStep, AppError> fiscal_store_audit_step(DbState& db, std::string_view store_id, std::string_view action,
                                                   const nlohmann::json& details,
                                                   const std::optional<std::string>& by, std::int64_t now_ms);

// The store's live main device; none when there is none or the read fails.
Result<std::optional<std::string>, AppError> find_main_device_id(DbState& db, std::string_view store_id);

}  // namespace qiv
