// Test mode and go-live: the submissions accepted or rejected while the shop reported to the
// authority's sandbox ("test rows", test_mode = 1) and what becomes of them when the shop goes
// live. "Report" queues them again to be sent live; "skip" marks them "before_go_live" and moves
// the store's go-live time to now, so they are never sent.
//
// Every operation runs with the database mutex held by its caller; none locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

// The store's live test rows. DATABASE_LOCKED without a database.
Result<std::int64_t, AppError> count_test_mode_rows(DbState& db, std::string_view store_id);

// Resolves every test row of the store, as "skip" or "report", with the sales' and returns'
// mirrors and the "fiscal.test_mode_resolved" audit row, all in one plan that runs even with no
// rows (the audit row and, for skip, the go-live time are still written). Answers the rows
// counted before. A failure keeps nothing of the plan.
Result<std::int64_t, AppError> resolve_test_mode_rows(DbState& db, std::string_view store_id, bool skip,
                                                      const std::optional<std::string>& by, std::int64_t now_ms);

// Goes live with `token`: FISCAL_BAD_STATE, nothing changed, without a current credential, with
// one already live or with a token blank after trimming. Resolves the test rows, then saves the
// token as passed (its error answered, the rows staying resolved). Answers the rows resolved.
Result<std::int64_t, AppError> switch_fiscal_to_live(DbState& db, SecretString token, bool skip,
                                                     const std::optional<std::string>& by, std::int64_t now_ms);

}  // namespace qiv
