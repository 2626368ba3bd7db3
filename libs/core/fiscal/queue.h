// The fiscal worker's pass over the submission queue: stale claims released, the shop's fiscal
// profile refreshed, unanswered documents looked up, and one batch of up to 20 queued
// documents picked, claimed, sent and recorded. The pass takes the database mutex itself, once
// per step, and never holds it across a call to the gateway; the pick runs under the caller's
// hold. Only the fiscal worker runs a pass.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/common/clock.h"
#include "libs/core/fiscal/document.h"
#include "libs/core/fiscal/gateway.h"
#include "libs/core/fiscal/outcomes.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/store_db/connection.h"

namespace qiv {

// Epoch milliseconds; the pass reads it afresh at each step that stamps or compares a time.
using FiscalClock = std::function<std::int64_t()>;

// How often the shop's fiscal profile is refreshed and unanswered documents are looked up.
inline constexpr std::int64_t kFiscalRefreshEveryMs = 600'000;
// How soon a linked PC asks for the profile again while its sending waits for one.
inline constexpr std::int64_t kFiscalStatusRetryMs = 30'000;

// One pass. True when a full batch went without a failure and the next pass should run at
// once; false otherwise (the worker then sleeps). Errors of the recovery, the refresh, the
// lookups and the recording are dropped without a log record: the next pass tries again.
// Each final answer is journalled as it comes, before the next document goes; the batch's
// answers are then recorded together. A linked PC that has not read the profile since the
// start or since a token was saved reads it first (every 30 s while that fails) and sends
// nothing until it has.
bool fiscal_queue_pass(std::mutex& db_mutex, DbState& db, FiscalGateway& gateway,
                       const FiscalClock& now = FiscalClock(&now_ms));

// The next sending batch, claimed ("sending") in one plan with `now_ms`: none without an open
// database, while backing off or paused, without a credential, on a linked PC whose profile
// has not been read since the start or the last token save, or with nothing to send.
// DATABASE_LOCKED without a store id; a failed claim (a row no longer queued) claims nothing
// and is the error. Rows passed over for building no document are counted in
// `fiscal_unreportable` and each logged once per run (Warn, its id and why). Called with the
// database mutex held.
Result<std::optional<FiscalBatch>, AppError> fiscal_pick_batch(DbState& db, std::int64_t now_ms);

// What a document pick found: the documents to send under their submission ids, and the rows
// passed over because they build no document, with why.
struct FiscalPick {
  std::vector<std::pair<std::string, FiscalDocument>> documents;
  std::vector<std::pair<std::string, std::string_view>> unbuildable;
};

// The oldest queued documents of a reporting store (at most 20, a return only once its sale
// is accepted; without a cloud link only those with a point-of-sale id), each built under its
// submission id. A row that builds no document stays queued and the pick goes on past it, until
// it holds 20 documents or the queue ends; a database error ends the pick. Nothing is claimed
// here.
Result<FiscalPick, AppError> fiscal_pick_documents(StoreConnection& conn, std::string_view store_id, bool linked);

// After the database opens: puts submissions left "sending" by a crash back in the queue.
// Called with the database mutex held.
Result<void, AppError> fiscal_startup_recovery(DbState& db);

// After a restore has swapped the database in: brings the restored queue in line with what
// was already reported. Called with the database mutex held; its failure never undoes the
// restore.
Result<void, AppError> fiscal_restore_recovery(DbState& db, std::int64_t now_ms);

}  // namespace qiv
