// The work behind the cloud commands that only touch the database state: the cloud status
// record, "sync now", "back up to the cloud now" and "retry the parked rows". The first three
// are also what a counter runs on the main PC through the hub's call route, so a counter's
// request is answered exactly as the main PC's own. The caller holds the database mutex; after
// a body succeeds the caller releases the mutex and raises the cloud worker's wake flag (the
// bodies only record what the worker is to do).
#pragma once

#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "libs/core/common/app_error.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The cloud status record at `now`, in its object-value form (keys ascending). Without an open
// database it still answers: not linked, nothing pending.
Result<nlohmann::ordered_json, AppError> cloud_status_body(DbState& state, std::int64_t now);
// Ends the push's wait and the transfer sync's, so the worker's next pass runs both at once.
Result<void, AppError> cloud_sync_now_body(DbState& state);
// Records a manual cloud backup asked for at `now` and ends the waits as sync-now does;
// CLOUD_BACKUP_TOO_SOON inside the spacing, and a failing stamp (DATABASE_LOCKED without an
// open database), each with nothing changed.
Result<void, AppError> cloud_backup_now_body(DbState& state, std::int64_t now);
// Makes the parked, unsent outbox rows fresh for the push again and ends the waits as sync-now
// does; the number of rows released. DATABASE_LOCKED without an open database.
Result<std::int64_t, AppError> cloud_retry_parked_body(DbState& state);

// The three bodies as the hub holds them; tests of the hub put their own in.
struct CloudCommandBodies {
  std::function<Result<nlohmann::ordered_json, AppError>(DbState&, std::int64_t)> status = cloud_status_body;
  std::function<Result<void, AppError>(DbState&)> sync_now = cloud_sync_now_body;
  std::function<Result<void, AppError>(DbState&, std::int64_t)> backup_now = cloud_backup_now_body;
};

}  // namespace qiv
