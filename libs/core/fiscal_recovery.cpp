/*
 * Each step reports success at once and leaves the database as it was, so a caller simply carries
 * on.
 */
#include "libs/core/fiscal_recovery.h"

#include "libs/core/fiscal_queue.h"

namespace qiv {

Result<void, AppError> fiscal_startup_recovery(DbState& db) { return {}; }

Result<void, AppError> fiscal_restore_recovery(DbState& db, std::int64_t now_ms) { return {}; }

Result<void, AppError> replay_fiscal_journal(DbState& db, std::int64_t time_ms) { return {}; }

Result<void, AppError> fiscal_reset_statuses(DbState& db, const std::vector<std::string_view>& from,
                                             std::string_view to, std::int64_t cutoff, std::int64_t time_ms) {
  return {};
}

// The zero is a success value, so a caller must check for an error separately.
Result<std::int64_t, AppError> fiscal_recover_stale_sending(DbState& db, std::int64_t now_ms) {
  return std::int64_t{0};
}

}  // namespace qiv
