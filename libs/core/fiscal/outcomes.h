// Recording the tax authority's answers. A final answer (accepted, rejected) is journalled and
// flushed before the database records it; the other answers put the row back in the queue or
// aside for a check and are not journalled. Every body runs under the caller's database mutex.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/common/backup_files.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/fiscal/document.h"
#include "libs/core/fiscal/gateway.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/store_db/plan_step.h"

namespace qiv {

inline constexpr std::size_t kFiscalBatchMax = 20;

// One sending batch: the credential it is sent with and its documents (1 to 20), each under
// its submission id.
struct FiscalBatch {
  FiscalCredential credential;
  std::vector<std::pair<std::string, FiscalDocument>> documents;
};

// Where a submission is mirrored: its document table's type and the document's id.
struct DocStage {
  std::string doc_type;  // "sale" or "sale_return"
  std::string doc_id;

  bool operator==(const DocStage&) const = default;
};

// Submission id -> its mirror: "sale_return" for a return, else "sale"; the id's text after
// its first ":" ("sale:{id}", "return:{id}"), or the whole id without one.
std::map<std::string, DocStage> doc_stage_items(const FiscalBatch& batch);

// Records one answer on its row and mirrors it on the sale or return (one plan). An accepted
// answer takes the row whatever its status (the triggers refuse changing a live accepted one);
// any other status only moves a row still "sending". The mirror runs even when the row did not
// change; an empty doc type has none.
Result<void, AppError> record_fiscal_outcome(DbState& db, std::string_view submission_id, std::string_view doc_type,
                                             std::string_view doc_id, std::string_view status,
                                             const std::optional<std::string>& fiscal_invoice_no,
                                             const std::optional<std::string>& qr_payload,
                                             const std::optional<std::string>& code,
                                             const std::optional<std::string>& message, bool test_mode,
                                             std::int64_t now_ms);

// The plan steps of record_fiscal_outcome: the answer's row, then its mirror.
std::vector<PlanStep> fiscal_outcome_steps(std::string_view submission_id, std::string_view doc_type,
                                           std::string_view doc_id, std::string_view status,
                                           const std::optional<std::string>& fiscal_invoice_no,
                                           const std::optional<std::string>& qr_payload,
                                           const std::optional<std::string>& code,
                                           const std::optional<std::string>& message, bool test_mode,
                                           std::int64_t now_ms);

// How many of a list of recordings went through, and the database's refusal that stopped the
// rest, if one did.
struct RecordedAnswers {
  std::size_t count = 0;
  std::optional<AppError> refusal;
};

// Runs answers' recordings (each the steps of one answer) in one transaction, so that many
// answers cost one commit. When the database refuses it, they run one by one, in order, until
// one is refused: those before it stay recorded, as if each had gone alone.
RecordedAnswers record_answers_together(DbState& db, const std::vector<std::vector<PlanStep>>& recordings);

// Accepted and rejected: the answers the journal keeps.
bool fiscal_outcome_is_final(const FiscalOutcome& outcome);

// Appends the journal line of one final answer to the document `stage` names, flushed before
// it returns; nothing for another answer. IO_ERROR as append_fiscal_journal; the answer must
// then not be recorded.
Result<void, AppError> journal_fiscal_outcome(DbState& db, std::string_view submission_id, const DocStage& stage,
                                              const FiscalOutcome& outcome, bool sandbox, std::int64_t answered_at,
                                              BackupFiles& files = system_backup_files());

// Records a batch's answers in order, their final ones already journalled, then the worker's
// back-off bookkeeping; the answers are recorded in one transaction. A refused recording ends
// it with its error: the answers before it stay recorded, this one and the later ones not (their
// journal lines wait for the next start), and no bookkeeping is done. `journal_failure` is the
// journal write that cut the list short, if one did: the answers listed are recorded, no
// bookkeeping is done and it is answered. Answers true when another batch should go at once (a
// full batch without failure).
Result<bool, AppError> fiscal_record_journalled_outcomes(
    DbState& db, const FiscalBatch& batch, const std::vector<std::pair<std::string, FiscalOutcome>>& outcomes,
    std::int64_t now_ms, std::optional<AppError> journal_failure = std::nullopt);

// The same for answers not journalled yet: each final one is journalled and flushed first, and
// the first journal write that fails ends the list there, as above.
Result<bool, AppError> fiscal_apply_outcomes(DbState& db, const FiscalBatch& batch,
                                             const std::vector<std::pair<std::string, FiscalOutcome>>& outcomes,
                                             std::int64_t now_ms, BackupFiles& files = system_backup_files());

// A "needs_check" row the shop found accepted at the authority, with the number it was given:
// journalled, recorded as accepted (live, no QR) and audited "fiscal.marked_accepted". A number
// empty after trimming is refused before anything is read; any other is used as typed.
Result<void, AppError> mark_fiscal_accepted(DbState& db, std::string_view submission_id,
                                            const std::string& fiscal_invoice_no,
                                            const std::optional<std::string>& by, std::int64_t now_ms,
                                            BackupFiles& files = system_backup_files());

}  // namespace qiv
