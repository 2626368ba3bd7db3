#include "libs/core/fiscal/queue.h"

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/log.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/lookups.h"
#include "libs/core/fiscal/recovery.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/store_db/run_plan.h"

namespace qiv {
namespace {

using Lock = std::unique_lock<std::mutex>;

// Every ten minutes: the shop's profile as the relay reports it. The timer moves before
// anything is asked, so a PC without a credential or a relay that does not answer waits the
// full period too; but a linked PC whose sending waits for the profile (none read since the
// start or since a token was saved) asks every 30 s until one is read.
void refresh_fiscal_status(std::mutex& db_mutex, DbState& db, const FiscalGateway& gateway,
                           const FiscalClock& now) {
  std::optional<FiscalCredential> credential;
  std::uint64_t token_saves = 0;
  {
    Lock lock(db_mutex);
    const std::int64_t at = now();
    const bool waiting = fiscal_waits_for_status(db);
    const bool retry_due = waiting && at >= db.fiscal_status_tried_at + kFiscalStatusRetryMs;
    if (at < db.fiscal_status_refresh_at && !retry_due) return;
    db.fiscal_status_refresh_at = at + kFiscalRefreshEveryMs;
    // Only a read the sending waits for spaces the next one: a PC linked since asks at once.
    db.fiscal_status_tried_at = waiting ? at : 0;
    token_saves = db.fiscal_token_saves;
    credential = load_fiscal_credential(db);
  }
  if (!credential) return;
  std::optional<FiscalCloudStatus> status = gateway.fiscal_status(*credential);
  if (!status) return;
  Lock lock(db_mutex);
  if (!save_fiscal_status(db, *status, now()).ok()) return;
  // A token saved while the relay answered may stand for another stage: that one is read again.
  if (db.fiscal_token_saves == token_saves) db.fiscal_status_read_for = token_saves;
}

// One document through the relay, its answer on disk (when final) before the next goes.
// False when the journal could not take it: the batch stops there.
bool send_one(std::mutex& db_mutex, DbState& db, const FiscalGateway& gateway, const FiscalClock& now,
              const FiscalBatch& batch, const std::map<std::string, DocStage>& stages, const std::string& id,
              const FiscalDocument& document, std::vector<std::pair<std::string, FiscalOutcome>>& outcomes,
              std::optional<AppError>& journal_failure) {
  FiscalOutcome outcome = gateway.fiscal_submit(batch.credential, document);
  if (fiscal_outcome_is_final(outcome)) {
    Lock lock(db_mutex);
    auto journalled = journal_fiscal_outcome(db, id, stages.at(id), outcome, batch.credential.sandbox, now());
    if (!journalled.ok()) {
      journal_failure = std::move(journalled).error();
      return false;
    }
  }
  outcomes.emplace_back(id, std::move(outcome));
  return true;
}

// Logs each row passed over for the first time in this run, and counts them for the page.
void note_unbuildable(DbState& db, const std::vector<std::pair<std::string, std::string_view>>& unbuildable) {
  db.fiscal_unreportable = static_cast<std::int64_t>(unbuildable.size());
  for (const auto& [id, missing] : unbuildable) {
    if (db.fiscal_unreportable_logged.insert(id).second) {
      log_warn(log_target::kFiscal, "fiscal submission " + id + " cannot be reported: " + std::string(missing));
    }
  }
}

// Every ten minutes: documents whose fate is unknown (and, when linked, rejected ones) asked
// of the authority, the mutex released while the gateway answers.
void look_up_unanswered(std::mutex& db_mutex, DbState& db, const FiscalGateway& gateway, const FiscalClock& now,
                        bool linked) {
  std::optional<LookupBatch> batch;
  std::int64_t looked_up_at = 0;
  {
    Lock lock(db_mutex);
    const std::int64_t at = now();
    if (at < db.fiscal_lookup_at) return;
    db.fiscal_lookup_at = at + kFiscalRefreshEveryMs;
    if (!fiscal_needs_lookup(db, linked)) return;
    looked_up_at = now();
    auto picked = fiscal_lookup_batch(db, looked_up_at);
    if (!picked.ok() || !picked.value()) return;
    batch = std::move(picked).value();
  }
  auto results = lookup_each_document(gateway, batch->credential, batch->documents);
  Lock lock(db_mutex);
  (void)fiscal_apply_lookups(db, results, batch->credential.sandbox, looked_up_at);
}

}  // namespace

bool fiscal_queue_pass(std::mutex& db_mutex, DbState& db, FiscalGateway& gateway, const FiscalClock& now) {
  {
    Lock lock(db_mutex);
    (void)fiscal_recover_stale_sending(db, now());
  }
  refresh_fiscal_status(db_mutex, db, gateway, now);
  bool linked = false;
  {
    Lock lock(db_mutex);
    linked = load_cloud_credentials(db).has_value();
  }
  look_up_unanswered(db_mutex, db, gateway, now, linked);

  std::optional<FiscalBatch> batch;
  {
    Lock lock(db_mutex);
    auto picked = fiscal_pick_batch(db, now());
    if (!picked.ok() || !picked.value()) return false;
    batch = std::move(picked).value();
  }
  // Every document goes, whatever became of the one before: each answer is recorded alone. A
  // crash mid-batch then costs at most the answer in flight; the journal holds the others.
  const std::map<std::string, DocStage> stages = doc_stage_items(*batch);
  std::vector<std::pair<std::string, FiscalOutcome>> outcomes;
  outcomes.reserve(batch->documents.size());
  std::optional<AppError> journal_failure;
  for (const auto& [id, document] : batch->documents) {
    if (!send_one(db_mutex, db, gateway, now, *batch, stages, id, document, outcomes, journal_failure)) break;
  }
  Lock lock(db_mutex);
  auto recorded = fiscal_record_journalled_outcomes(db, *batch, outcomes, now(), std::move(journal_failure));
  return recorded.ok() && recorded.value();
}

Result<std::optional<FiscalBatch>, AppError> fiscal_pick_batch(DbState& db, std::int64_t now_ms) {
  using Picked = std::optional<FiscalBatch>;
  if (!db.connection) return Picked();
  if (now_ms < db.fiscal_next_send_at) return Picked();
  if (db.fiscal_paused_reason) return Picked();
  std::optional<FiscalCredential> credential = load_fiscal_credential(db);
  if (!credential) return Picked();
  if (!db.store_id) return err(AppError::database_locked());
  const bool linked = load_cloud_credentials(db).has_value();
  // A linked PC's sandbox flag is the relay's last word: sent before the relay has spoken in
  // this run (or since the token changed), a sandbox answer would be kept as a live report.
  if (linked && !fiscal_status_current(db)) return Picked();
  auto picked = fiscal_pick_documents(*db.connection, *db.store_id, linked);
  if (!picked.ok()) return err(std::move(picked).error());
  FiscalPick pick = std::move(picked).value();
  note_unbuildable(db, pick.unbuildable);
  if (pick.documents.empty()) return Picked();

  std::vector<PlanStep> claims;
  claims.reserve(pick.documents.size());
  for (const auto& [id, document] : pick.documents) claims.push_back(claim_step(id, now_ms));
  if (auto ran = run_plan(*db.connection, claims); !ran.ok()) return err(AppError::from(ran.error()));
  return Picked(FiscalBatch{std::move(*credential), std::move(pick.documents)});
}

Result<FiscalPick, AppError> fiscal_pick_documents(StoreConnection& conn, std::string_view store_id, bool linked) {
  FiscalPick pick;
  auto reporting = fiscal_store_settings(conn, store_id);
  if (!reporting.ok()) return err(std::move(reporting).error());
  if (!reporting.value()) return pick;
  // Rows that build no document stay queued, oldest first: the pick reads on past them, so
  // that they never hold back the documents behind them.
  std::optional<SubmissionPick> last;
  for (;;) {
    auto rows = fiscal_select_submissions(conn, store_id, "queued", !linked, last ? &*last : nullptr);
    if (!rows.ok()) return err(std::move(rows).error());
    for (SubmissionPick& row : rows.value()) {
      auto built = build_fiscal_document_or_why(conn, store_id, row);
      if (!built.ok()) return err(std::move(built).error());
      if (!built.value().document) {
        pick.unbuildable.emplace_back(row.id, built.value().missing);
        continue;
      }
      pick.documents.emplace_back(row.id, std::move(*built.value().document));
      if (pick.documents.size() == kFiscalBatchMax) return pick;
    }
    if (rows.value().size() < static_cast<std::size_t>(kFiscalPickLimit)) return pick;
    last = std::move(rows.value().back());
  }
}

}  // namespace qiv
