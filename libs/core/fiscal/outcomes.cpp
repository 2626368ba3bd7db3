/*
 * Turns the authority's answers into database updates and into the state that steers further
 * sending. Final answers are journalled first; each answer then becomes a short plan of SQL steps
 * for the submission row and its sale or return, and a batch's plans are run together where
 * possible. Only answers that were really recorded influence the pause, the failure count and the
 * next send time. Marking a document as accepted by hand follows the same path of journal first,
 * database second, and adds an audit entry. The functions share the database state, so they need
 * its open connection.
 */
#include "libs/core/fiscal/outcomes.h"

#include <array>

#include <nlohmann/json.hpp>

#include "libs/core/fiscal/journal.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/core/records/json.h"
#include "libs/store_db/run_plan.h"

namespace qiv {
namespace {

// Has no condition on the current status, so an acceptance also lands on rows that are not being
// sent, such as needs_check ones. It wipes the last error, and one timestamp serves as both answer
// and update time.
constexpr std::string_view kAcceptedSql =
    "UPDATE fiscal_submissions SET status = 'accepted', fiscal_invoice_no = ?2, qr_payload = ?3, answered_at = ?4, "
    "test_mode = ?5, updated_at = ?4, last_error_code = NULL, last_error_message = NULL WHERE id = ?1";
// Touches only a row still in "sending", so a late answer cannot overwrite a submission that has
// moved on. The placeholders differ from the accepted form: here ?5 is the time and ?6 the test
// mode.
constexpr std::string_view kOtherSql =
    "UPDATE fiscal_submissions SET status = ?2, test_mode = ?6, last_error_code = ?3, last_error_message = ?4, "
    "updated_at = ?5 WHERE id = ?1 AND status = 'sending'";
constexpr std::string_view kSaleMirrorSql = "UPDATE sales SET fbr_status = ?1, fbr_invoice_no = ?2 WHERE id = ?3";
constexpr std::string_view kReturnMirrorSql =
    "UPDATE sale_returns SET fbr_status = ?1, fbr_invoice_no = ?2 WHERE id = ?3";

// The part of an id after its first ":", or the whole id.
std::string id_after_prefix(const std::string& id) {
  // Only the first colon counts: "sale:42" gives "42", "sale:a:b" gives "a:b", and "42" stays
  // "42".
  const auto colon = id.find(':');
  return colon == std::string::npos ? id : id.substr(colon + 1);
}

// The single way from a plan to the database here; a missing connection is reported as a locked
// database before anything runs.
Result<void, AppError> run_outcome_plan(DbState& db, const std::vector<PlanStep>& plan) {
  if (!db.connection) return err(AppError::database_locked());
  if (auto ran = run_plan(*db.connection, plan); !ran.ok()) return err(AppError::from(ran.error()));
  return {};
}

}  // namespace

// The type comes from the document's kind, not from the prefix of its id; the prefix is only cut
// off to get the id of the sale or return.
std::map<std::string, DocStage> doc_stage_items(const FiscalBatch& batch) {
  std::map<std::string, DocStage> items;
  for (const auto& [id, document] : batch.documents) {
    items[id] = DocStage{document.kind == DocKind::Return ? "sale_return" : "sale", id_after_prefix(id)};
  }
  return items;
}

// Builds the updates for one answer without running them, so that several answers can be joined
// into one plan. The submission row always comes first, followed by the mirror when there is one.
// For statuses other than "accepted" the submission update ignores the number and QR text, and for
// "accepted" it ignores the code and message.
std::vector<PlanStep> fiscal_outcome_steps(std::string_view submission_id, std::string_view doc_type,
                                           std::string_view doc_id, std::string_view status,
                                           const std::optional<std::string>& fiscal_invoice_no,
                                           const std::optional<std::string>& qr_payload,
                                           const std::optional<std::string>& code,
                                           const std::optional<std::string>& message, bool test_mode,
                                           std::int64_t now_ms) {
  const std::string id(submission_id);
  const std::int64_t mode = test_mode ? 1 : 0;
  std::vector<PlanStep> plan;
  PlanStep row;
  if (status == "accepted") {
    row.sql = std::string(kAcceptedSql);
    // The array order is the placeholder order, so id is ?1, the number ?2, the QR text ?3, the
    // time ?4 and the mode ?5. A change in the SQL has to be matched here.
    row.params = nlohmann::json::array({id, or_null(fiscal_invoice_no), or_null(qr_payload), now_ms, mode});
  } else {
    row.sql = std::string(kOtherSql);
    row.params = nlohmann::json::array({id, std::string(status), or_null(code), or_null(message), now_ms, mode});
  }
  plan.push_back(std::move(row));
  // An empty type means there is no sale or return to keep in step, and the plan is the submission
  // update alone.
  if (!doc_type.empty()) {
    PlanStep mirror;
    // Anything other than "sale" is written to the returns table, so a new document type would
    // need its own case.
    mirror.sql = std::string(doc_type == "sale" ? kSaleMirrorSql : kReturnMirrorSql);
    // The number is written as given: callers pass none for unaccepted answers, which clears an
    // earlier number from the sale or return.
    mirror.params = nlohmann::json::array({std::string(status), or_null(fiscal_invoice_no), std::string(doc_id)});
    plan.push_back(std::move(mirror));
  }
  return plan;
}

// Tries all recordings as one plan, which costs one commit. If that is refused, each is run alone,
// so one bad answer does not hold back the good ones before it.
RecordedAnswers record_answers_together(DbState& db, const std::vector<std::vector<PlanStep>>& recordings) {
  std::vector<PlanStep> all;
  for (const std::vector<PlanStep>& steps : recordings) all.insert(all.end(), steps.begin(), steps.end());
  if (all.empty()) return {};
  if (run_outcome_plan(db, all).ok()) return {recordings.size(), std::nullopt};
  RecordedAnswers recorded;
  // Order matters here: `count` is the length of the recorded prefix. With five recordings of
  // which the third is refused, the first two are stored, `count` is 2, `refusal` holds the
  // third's error, and the last two are not tried.
  for (const std::vector<PlanStep>& steps : recordings) {
    if (auto alone = run_outcome_plan(db, steps); !alone.ok()) {
      recorded.refusal = std::move(alone).error();
      break;
    }
    ++recorded.count;
  }
  return recorded;
}

// Builds and runs the plan for a single answer, for callers that settle one document at a time. It
// writes no journal line, so a final answer must be journalled before this is called.
Result<void, AppError> record_fiscal_outcome(DbState& db, std::string_view submission_id, std::string_view doc_type,
                                             std::string_view doc_id, std::string_view status,
                                             const std::optional<std::string>& fiscal_invoice_no,
                                             const std::optional<std::string>& qr_payload,
                                             const std::optional<std::string>& code,
                                             const std::optional<std::string>& message, bool test_mode,
                                             std::int64_t now_ms) {
  return run_outcome_plan(db, fiscal_outcome_steps(submission_id, doc_type, doc_id, status, fiscal_invoice_no,
                                                   qr_payload, code, message, test_mode, now_ms));
}

// Final answers are the ones worth a journal line. The other kinds leave the document to be sent
// again or checked, so nothing would be lost for good.
bool fiscal_outcome_is_final(const FiscalOutcome& outcome) {
  return outcome.kind == FiscalOutcome::Kind::Accepted || outcome.kind == FiscalOutcome::Kind::Rejected;
}

Result<void, AppError> journal_fiscal_outcome(DbState& db, std::string_view submission_id, const DocStage& stage,
                                              const FiscalOutcome& outcome, bool sandbox, std::int64_t answered_at,
                                              BackupFiles& files) {
  // Success without a write: callers can pass every outcome through here and need not sort them
  // first.
  if (!fiscal_outcome_is_final(outcome)) return {};
  const bool accepted = outcome.kind == FiscalOutcome::Kind::Accepted;
  // A rejected line carries null for both texts, and the rejection's code and message are not part
  // of the journal at all; they are stored only in the database.
  const std::optional<std::string> number =
      accepted ? std::optional<std::string>(outcome.fiscal_invoice_no) : std::nullopt;
  const std::optional<std::string> qr = accepted ? std::optional<std::string>(outcome.qr_payload) : std::nullopt;
  return append_fiscal_journal(db, submission_id, stage.doc_type, stage.doc_id, accepted ? "accepted" : "rejected",
                               number, qr, sandbox, answered_at, files);
}

// Records answers whose final ones are already in the journal, then adjusts the send state. True
// means the batch was full and more may be waiting; false means to stop for now. A journal failure
// handed in is reported only after the answers before it are recorded.
Result<bool, AppError> fiscal_record_journalled_outcomes(
    DbState& db, const FiscalBatch& batch, const std::vector<std::pair<std::string, FiscalOutcome>>& outcomes,
    std::int64_t now_ms, std::optional<AppError> journal_failure) {
  const std::map<std::string, DocStage> stages = doc_stage_items(batch);
  const bool sandbox = batch.credential.sandbox;
  using Kind = FiscalOutcome::Kind;
  // Each answer's recording, in order.
  std::vector<const FiscalOutcome*> answered;
  std::vector<std::vector<PlanStep>> recordings;
  for (const auto& [id, outcome] : outcomes) {
    auto stage = stages.find(id);
    // An answer whose id is not in the batch has no known sale or return, so it is passed over.
    if (stage == stages.end()) continue;
    const std::string& type = stage->second.doc_type;
    const std::string& doc = stage->second.doc_id;
    // A non-final answer goes back to the queue (or aside for a check), live.
    auto requeue = [&](std::string_view status, const char* code) {
      return fiscal_outcome_steps(id, type, doc, status, std::nullopt, std::nullopt, std::string(code),
                                  outcome.message, false, now_ms);
    };
    std::vector<PlanStep> steps;
    switch (outcome.kind) {
      case Kind::Accepted:
        steps = fiscal_outcome_steps(id, type, doc, "accepted", outcome.fiscal_invoice_no, outcome.qr_payload,
                                     std::nullopt, std::nullopt, sandbox, now_ms);
        break;
      case Kind::Rejected:
        steps = fiscal_outcome_steps(id, type, doc, "rejected", std::nullopt, std::nullopt, outcome.code,
                                     outcome.message, sandbox, now_ms);
        break;
      case Kind::AuthProblem:
      case Kind::NotDelivered:
        steps = requeue("queued", outcome.kind == Kind::AuthProblem ? "AUTH_PROBLEM" : "NOT_DELIVERED");
        break;
      case Kind::OutcomeUnknown:
        // With a lost answer, sending again is right only where the authority tolerates repeats.
        // Elsewhere the row waits as needs_check until a lookup or a person settles it, as a
        // second send could report the sale twice.
        steps = requeue(db.fiscal_resubmit_safe ? "queued" : "needs_check", "OUTCOME_UNKNOWN");
        break;
    }
    // `answered` and `recordings` grow in step, so index i means the same answer in both and the
    // recorded count can be used on either. The pointers stay valid because `outcomes` is not
    // changed in this function.
    answered.push_back(&outcome);
    recordings.push_back(std::move(steps));
  }

  // One commit under the mutex for a full batch; a refused answer is answered with its error.
  RecordedAnswers recorded = record_answers_together(db, recordings);
  bool accepted = false;
  bool failed = false;
  bool stage_changed = false;
  // Stops at the recorded prefix: an answer the database refused must not pause sending or count
  // as a failed send.
  for (std::size_t i = 0; i < recorded.count; ++i) {
    const FiscalOutcome& outcome = *answered[i];
    switch (outcome.kind) {
      case Kind::Accepted: accepted = true; break;
      case Kind::Rejected: break;
      // The authority's message becomes the pause reason. This is not a failed send, so no
      // back-off is added for it.
      case Kind::AuthProblem: db.fiscal_paused_reason = outcome.message; break;
      case Kind::NotDelivered:
        failed = true;
        // The only sign of a changed stage is this wording inside the message, so the text made by
        // the gateway and this search have to change together.
        if (outcome.message.find("stage changed") != std::string::npos) stage_changed = true;
        break;
      case Kind::OutcomeUnknown:
        // Counts as a failure only when the row went back to the queue, where the back-off delays
        // the next try. A needs_check row is not sent again by itself.
        if (db.fiscal_resubmit_safe) failed = true;
        break;
    }
  }
  // The database error wins over the journal error. Both return before the failure count and next
  // send time are touched, while a pause set in the loop above stays.
  if (recorded.refusal) return err(std::move(*recorded.refusal));
  if (journal_failure) return err(std::move(*journal_failure));
  // The reset comes before the increment below. With three earlier failures, a batch holding both
  // an accepted and an undelivered document ends at 1, while one with only undelivered documents
  // ends at 4.
  if (accepted) db.fiscal_send_failures = 0;
  if (stage_changed) db.fiscal_status_refresh_at = 0;
  if (failed) {
    db.fiscal_send_failures += 1;
    db.fiscal_next_send_at = now_ms + fiscal_backoff_ms(db.fiscal_send_failures);
    return false;
  }
  // Measured on the documents picked, not on the answers: a batch below the limit means the queue
  // had no more to give when it was picked.
  return batch.documents.size() == kFiscalBatchMax;
}

// Journals a batch's final answers and then records them. Stopping at the first failed write keeps
// the rule that no final answer reaches the database without its line. If the third of four
// accepted answers cannot be written, the first two are recorded, the other two are left out, and
// the journal's error is returned.
Result<bool, AppError> fiscal_apply_outcomes(DbState& db, const FiscalBatch& batch,
                                             const std::vector<std::pair<std::string, FiscalOutcome>>& outcomes,
                                             std::int64_t now_ms, BackupFiles& files) {
  const std::map<std::string, DocStage> stages = doc_stage_items(batch);
  // The final answers go to the journal first, each flushed; the first write that fails ends
  // the list there.
  std::vector<std::pair<std::string, FiscalOutcome>> journalled;
  std::optional<AppError> journal_failure;
  for (const auto& [id, outcome] : outcomes) {
    auto stage = stages.find(id);
    if (stage == stages.end()) continue;
    if (auto j = journal_fiscal_outcome(db, id, stage->second, outcome, batch.credential.sandbox, now_ms, files);
        !j.ok()) {
      journal_failure = std::move(j).error();
      break;
    }
    // Non-final answers come through here too, since journalling them succeeds without writing;
    // they still need their row updated.
    journalled.emplace_back(id, outcome);
  }
  return fiscal_record_journalled_outcomes(db, batch, journalled, now_ms, std::move(journal_failure));
}

// Settles a document by hand with a number the shop supplies. The checks run before the journal
// write, because a line there is never taken back.
Result<void, AppError> mark_fiscal_accepted(DbState& db, std::string_view submission_id,
                                            const std::string& fiscal_invoice_no,
                                            const std::optional<std::string>& by, std::int64_t now_ms,
                                            BackupFiles& files) {
  if (!database_open(db)) return err(AppError::database_locked());
  // A final live row with no number could never be corrected: the triggers forbid it.
  if (fiscal_invoice_no.find_first_not_of(" \t\r\n\f\v") == std::string::npos) {
    return err(AppError::validation("the FBR invoice number is empty"));
  }
  auto read = read_submission_state(db, submission_id);
  if (!read.ok()) return err(std::move(read).error());
  const SubmissionState row = std::move(read).value();
  // Only a document nobody can tell about may be settled by hand; a queued, sending or already
  // final one is refused with nothing written.
  if (row.status != "needs_check") return err(AppError::fiscal_bad_state());
  // A number typed in by hand comes without a QR text, and it is stored as live, not as a test.
  if (auto j = append_fiscal_journal(db, submission_id, row.doc_type, row.doc_id, "accepted", fiscal_invoice_no,
                                     std::nullopt, false, now_ms, files);
      !j.ok()) {
    return err(std::move(j).error());
  }
  if (auto r = record_fiscal_outcome(db, submission_id, row.doc_type, row.doc_id, "accepted", fiscal_invoice_no,
                                     std::nullopt, std::nullopt, std::nullopt, false, now_ms);
      !r.ok()) {
    return err(std::move(r).error());
  }
  // The audit entry comes last, so it exists only for an acceptance that was recorded. If writing
  // it fails, the caller gets the error although the document is already accepted, and a second
  // call would then be refused for its status.
  return write_fiscal_audit(db, "fiscal.marked_accepted", submission_id,
                            nlohmann::json{{"fiscalInvoiceNo", fiscal_invoice_no}}, by, now_ms);
}

}  // namespace qiv
