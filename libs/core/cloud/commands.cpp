#include "libs/core/cloud/commands.h"

#include "libs/core/cloud/status.h"
#include "libs/core/common/integer_text.h"
#include "libs/core/records/cloud.h"
#include "libs/core/store/app_meta.h"
#include "libs/store_db/service_queries.h"

namespace qiv {
namespace {

constexpr const char* kReleaseParkedSql =
    "UPDATE outbox SET parked = 0, attempts = 0 WHERE parked = 1 AND synced_at IS NULL";

// The push as if none had been made yet, and the transfer sync due now. The push's other
// memory (its failures, its batch limit, push_again) stays: the next answer settles those.
void end_cloud_waits(DbState& state) {
  state.cloud_push.next_attempt_at = 0;
  state.cloud_push.last_answer_at = 0;
  state.transfer_next_sync_at = 0;
}

}  // namespace

Result<nlohmann::ordered_json, AppError> cloud_status_body(DbState& state, std::int64_t now) {
  auto status = cloud_status(state, now);
  if (!status.ok()) return err(std::move(status).error());
  return nlohmann::ordered_json(cloud_status_to_value(status.value()));
}

Result<void, AppError> cloud_sync_now_body(DbState& state) {
  end_cloud_waits(state);
  return {};
}

Result<void, AppError> cloud_backup_now_body(DbState& state, std::int64_t now) {
  if (next_manual_cloud_backup(state, now)) return err(AppError::cloud_backup_too_soon());
  if (auto stamped = set_app_meta(state, kCloudLastManualBackupAtKey, i64_to_string(now)); !stamped.ok()) {
    return stamped;
  }
  end_cloud_waits(state);
  return {};
}

Result<std::int64_t, AppError> cloud_retry_parked_body(DbState& state) {
  if (!database_open(state)) return err(AppError::database_locked());
  auto released = execute_sql(*state.connection, kReleaseParkedSql);
  if (!released.ok()) return err(AppError::from(released.error()));
  end_cloud_waits(state);
  return released.value();
}

}  // namespace qiv
