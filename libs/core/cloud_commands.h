// The work behind the three cloud commands that a counter may also run on the main PC: the
// cloud status record, "sync now" and "back up to the cloud now". The page's commands and the
// hub's call route run the same body, so a counter's request is answered exactly as the main
// PC's own. The caller holds the database mutex; after a "sync now" that succeeded and an
// accepted "back up now" the caller raises the cloud worker's wake flag (the bodies only record
// what the worker is to do). Until the cloud service is built each body answers NOT_AVAILABLE.
#pragma once

#include <cstdint>
#include <functional>

#include <nlohmann/json.hpp>

#include "libs/core/app_error.h"
#include "libs/core/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The cloud status record at `now`.
Result<nlohmann::ordered_json, AppError> cloud_status_body(DbState& state, std::int64_t now);
// Ends the push's wait so the worker's next pass pushes at once.
Result<void, AppError> cloud_sync_now_body(DbState& state);
// Records a manual cloud backup asked for at `now`, or refuses one asked too soon.
Result<void, AppError> cloud_backup_now_body(DbState& state, std::int64_t now);

// The three bodies as the hub holds them; tests of the hub put their own in.
struct CloudCommandBodies {
  std::function<Result<nlohmann::ordered_json, AppError>(DbState&, std::int64_t)> status = cloud_status_body;
  std::function<Result<void, AppError>(DbState&)> sync_now = cloud_sync_now_body;
  std::function<Result<void, AppError>(DbState&, std::int64_t)> backup_now = cloud_backup_now_body;
};

}  // namespace qiv
