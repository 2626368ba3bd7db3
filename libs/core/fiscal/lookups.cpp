/*
 * Settles submissions whose fate is unclear by asking the authority about them. A cheap existence
 * query tells whether there is work, the pick builds documents from the matching rows, the gateway
 * is asked about each one, and the answers are then applied to the submission and its sale or
 * return. Picking changes no row, so a row may move while the lookups run; the requeue statement
 * therefore tests the status again when an answer is applied. Found answers pass through the
 * journal before the database, the same order as for sent documents.
 */
#include "libs/core/fiscal/lookups.h"

#include <array>
#include <utility>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/fiscal/journal.h"
#include "libs/core/fiscal/outcomes.h"
#include "libs/core/fiscal/submissions.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

// The linked form also matches rejected rows, in step with the statuses the pick goes through; if
// the two differed, the probe could promise work that the pick never takes, or hide work that it
// would.
constexpr std::string_view kNeedsLookupLinkedSql =
    "SELECT EXISTS(SELECT 1 FROM fiscal_submissions WHERE store_id = ?1 AND status IN ('needs_check', 'rejected') AND "
    "deleted_at IS NULL)";
constexpr std::string_view kNeedsLookupSql =
    "SELECT EXISTS(SELECT 1 FROM fiscal_submissions WHERE store_id = ?1 AND status = 'needs_check' AND deleted_at IS "
    "NULL)";

// Only a row still waiting for a check goes back to the queue: a rejected row a linked PC
// looked up, or a row moved by hand while the lookups ran, keeps its state.
constexpr std::string_view kRequeueSql =
    "UPDATE fiscal_submissions SET status = 'queued', test_mode = 0, updated_at = ?2 WHERE id = ?1 AND status = "
    "'needs_check'";
// The sale or return carries its own copy of the status and number. Both mirror statements clear
// the number, since a queued document has none.
constexpr std::string_view kSaleRequeueMirrorSql =
    "UPDATE sales SET fbr_status = 'queued', fbr_invoice_no = NULL WHERE id = ?1";
constexpr std::string_view kReturnRequeueMirrorSql =
    "UPDATE sale_returns SET fbr_status = 'queued', fbr_invoice_no = NULL WHERE id = ?1";

// Puts a document the authority does not know back in the queue. The submission row is updated
// first, and its change count decides whether the mirror is touched at all.
Result<void, AppError> requeue_not_found(DbState& db, const LookupResult& result, std::int64_t now_ms) {
  if (!db.connection) return err(AppError::database_locked());
  std::array<ServiceParam, 2> params{ServiceParam(result.submission_id), ServiceParam(now_ms)};
  auto moved = execute_with_params(*db.connection, kRequeueSql, params);
  if (!moved.ok()) return err(AppError::from(moved.error()));
  // No row changed means the submission is no longer waiting for a check. Going on would mark the
  // sale as queued while its submission stayed, say, rejected.
  if (moved.value() == 0) return {};
  if (!db.connection) return err(AppError::database_locked());
  const std::string_view mirror_sql = result.doc_type == "sale" ? kSaleRequeueMirrorSql : kReturnRequeueMirrorSql;
  std::array<ServiceParam, 1> mirror_params{ServiceParam(result.doc_id)};
  if (auto r = execute_with_params(*db.connection, mirror_sql, mirror_params); !r.ok()) {
    return err(AppError::from(r.error()));
  }
  return {};
}

}  // namespace

// A failed query answers false like an empty result, so the caller simply does no lookups this
// time.
bool fiscal_needs_lookup(DbState& db, bool linked) {
  if (!db.store_id || !db.connection) return false;
  std::array<ServiceParam, 1> params{ServiceParam(*db.store_id)};
  auto exists = query_one<bool>(*db.connection, linked ? kNeedsLookupLinkedSql : kNeedsLookupSql, params,
                                [](const ServiceRow& r) { return r.flag(0); });
  return exists.ok() && exists.value().found() && exists.value().value();
}

Result<std::optional<LookupBatch>, AppError> fiscal_lookup_batch(DbState& db, std::int64_t now_ms) {
  (void)now_ms;
  if (!db.connection) return std::optional<LookupBatch>();
  std::optional<FiscalCredential> credential = load_fiscal_credential(db);
  if (!credential) return std::optional<LookupBatch>();
  // The store id is dereferenced below without a test of its own, so this check has to stay ahead
  // of the pick.
  if (!database_open(db)) return err(AppError::database_locked());
  const bool linked = load_cloud_credentials(db).has_value();
  auto picked = fiscal_pick_lookup_documents(*db.connection, *db.store_id, linked);
  if (!picked.ok()) return err(std::move(picked).error());
  if (picked.value().empty()) return std::optional<LookupBatch>();
  return std::optional<LookupBatch>(LookupBatch{std::move(*credential), std::move(picked).value()});
}

Result<std::vector<LookupDocument>, AppError> fiscal_pick_lookup_documents(StoreConnection& conn,
                                                                           std::string_view store_id, bool linked) {
  std::vector<LookupDocument> documents;
  auto reporting = fiscal_store_settings(conn, store_id);
  if (!reporting.ok()) return err(std::move(reporting).error());
  // A store that does not report yields an empty list rather than an error, which the batch
  // function turns into no batch.
  if (!reporting.value()) return documents;

  // A linked PC also asks about rejected documents, after the rows nobody can tell about.
  std::vector<std::string_view> statuses{"needs_check"};
  if (linked) statuses.push_back("rejected");
  for (std::string_view status : statuses) {
    // The last argument is the opposite of `linked`: without a cloud link, rows lacking a
    // point-of-sale id are left out by the query.
    auto rows = fiscal_select_submissions(conn, store_id, status, !linked);
    if (!rows.ok()) return err(std::move(rows).error());
    for (SubmissionPick& pick : rows.value()) {
      // The limit spans both statuses. With 15 needs_check rows and 12 rejected ones, all of which
      // can be built, the batch holds the 15 and the first 5 rejected. Rows skipped below do not
      // use up a place.
      if (documents.size() >= kFiscalBatchMax) return documents;
      auto built = build_fiscal_document(conn, store_id, pick);
      if (!built.ok()) return err(std::move(built).error());
      // A document that cannot be built stays where it is and is tried again next time.
      if (!built.value()) continue;
      documents.push_back(LookupDocument{std::move(pick.id), std::move(pick.doc_type), std::move(pick.doc_id),
                                         std::move(*built.value())});
    }
  }
  return documents;
}

std::vector<LookupResult> lookup_each_document(const FiscalGateway& gateway, const FiscalCredential& credential,
                                               const std::vector<LookupDocument>& documents) {
  std::vector<LookupResult> results;
  results.reserve(documents.size());
  lookup_documents(gateway, credential, documents, results);
  return results;
}

void lookup_documents(const FiscalGateway& gateway, const FiscalCredential& credential,
                      const std::vector<LookupDocument>& documents, std::vector<LookupResult>& results) {
  // Each answer is in the caller's vector before the next blocking call starts. The row's ids are
  // copied along with it, so applying the results does not need the documents.
  for (const LookupDocument& d : documents) {
    results.push_back(
        LookupResult{d.submission_id, d.doc_type, d.doc_id, gateway.fiscal_lookup(credential, d.document)});
  }
}

// There is no transaction around the whole list: each result is settled by itself. If the third of
// five fails, the first two stay recorded, the last two are not looked at, and the caller gets the
// error instead of a count.
Result<std::int64_t, AppError> fiscal_apply_lookups(DbState& db, const std::vector<LookupResult>& results,
                                                    bool sandbox, std::int64_t now_ms, BackupFiles& files) {
  std::int64_t applied = 0;
  for (const LookupResult& result : results) {
    switch (result.outcome.kind) {
      case LookupOutcome::Kind::Found: {
        const std::optional<std::string> number = result.outcome.fiscal_invoice_no;
        const std::optional<std::string> qr = result.outcome.qr_payload;
        // The answer is on disk before the database records it, as every final answer is.
        if (auto j = append_fiscal_journal(db, result.submission_id, result.doc_type, result.doc_id, "accepted",
                                           number, qr, sandbox, now_ms, files);
            !j.ok()) {
          return err(std::move(j).error());
        }
        // The accepted update has no condition on the current status, so it also settles a
        // rejected row that a linked PC asked about. If this step fails, the journal line already
        // written still holds the answer.
        if (auto r = record_fiscal_outcome(db, result.submission_id, result.doc_type, result.doc_id, "accepted",
                                           number, qr, std::nullopt, std::nullopt, sandbox, now_ms);
            !r.ok()) {
          return err(std::move(r).error());
        }
        ++applied;
        break;
      }
      case LookupOutcome::Kind::NotFound:
        if (auto r = requeue_not_found(db, result, now_ms); !r.ok()) return err(std::move(r).error());
        // Counts the answer as handled even when the row had moved on meanwhile and the requeue
        // changed nothing.
        ++applied;
        break;
      // The row keeps its status, so a later pick can choose it again.
      case LookupOutcome::Kind::Failed:
        break;
    }
  }
  return applied;
}

}  // namespace qiv
