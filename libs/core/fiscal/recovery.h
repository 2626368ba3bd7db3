// Bringing the fiscal queue back in line with what the tax authority knows, at the three
// moments it can drift: the database opens after a stop (rows left "sending"), a send never
// came back (rows "sending" too long), or an older copy of the database was restored. The
// journal of final answers is replayed first, so a document the authority accepted is recorded
// as accepted rather than released.
//
// Start-up and restore recovery are declared in queue.h for their callers (the database
// opening, the backup and cloud restores). Every operation here runs with the database mutex
// held by its caller, never calls the network and never takes a lock.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// How long a claimed row may stay "sending" before a pass releases it.
inline constexpr std::int64_t kFiscalStaleSendingMs = 120'000;

// Records every "accepted" journal line whose live row of this store is not accepted yet and
// was made under the store's current authority: accepted with the line's number and QR text,
// `answered_at` = `updated_at` = `time_ms`, the mirror following. Lines answered in the sandbox
// are passed over (a test-mode resolution may have cleared their rows since). A missing or
// unreadable journal is nothing to replay; a malformed line is skipped with a Warn. The first
// failing read or write stops the replay with its error, earlier lines staying recorded.
// DATABASE_LOCKED without a store id or an open database. The journal is only read.
Result<void, AppError> replay_fiscal_journal(DbState& db, std::int64_t time_ms);

// Moves the store's rows in one of `from` (never "accepted" ones) made before `cutoff` to `to`,
// then mirrors `to` on every sale and return whose row now holds it. Three separate writes: an
// error keeps the earlier ones. DATABASE_LOCKED without a store id or an open database.
Result<void, AppError> fiscal_reset_statuses(DbState& db, const std::vector<std::string_view>& from,
                                             std::string_view to, std::int64_t cutoff, std::int64_t time_ms);

// Releases rows claimed more than 120,000 ms before `now_ms` ("queued" when a resend is safe,
// else "needs_check") and mirrors them; answers how many moved. 0 without an open database;
// DATABASE_LOCKED without a store id.
Result<std::int64_t, AppError> fiscal_recover_stale_sending(DbState& db, std::int64_t now_ms);

}  // namespace qiv
