/*
 * Each body refuses at once under its own command name, reading neither the database state nor the
 * time, so nothing is recorded.
 */
#include "libs/core/cloud_commands.h"

namespace qiv {

Result<nlohmann::ordered_json, AppError> cloud_status_body(DbState&, std::int64_t) {
  return err(AppError::not_available("cloud_status"));
}

Result<void, AppError> cloud_sync_now_body(DbState&) { return err(AppError::not_available("cloud_sync_now")); }

Result<void, AppError> cloud_backup_now_body(DbState&, std::int64_t) {
  return err(AppError::not_available("cloud_backup_now"));
}

}  // namespace qiv
