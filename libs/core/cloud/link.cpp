/*
 * Stores the new login first and touches the in-memory schedules and the audit log only after that
 * write succeeds, so an early return leaves both as they were.
 */
#include "libs/core/cloud/link.h"

#include <array>
#include <string>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/clock.h"
#include "libs/core/common/ids.h"
#include "libs/store_db/service_param.h"
#include "libs/store_db/service_queries.h"

namespace qiv {

namespace {

constexpr const char* kLinkedAuditSql =
    "INSERT INTO audit_log (id, store_id, user_id, approved_by, action, entity, entity_id, details, "
    "device_id, created_at) VALUES (?1, ?2, NULL, NULL, 'backup.linked', NULL, NULL, '{}', NULL, ?3)";

// Replacing the whole push state also drops the failure count, halved batch limit and last failure
// gathered under the earlier login; otherwise an old back-off could hold up the first push.
void restart_push_and_transfer_schedule(DbState& state) {
  state.cloud_push = CloudPushState{};
  state.transfer_next_sync_at = 0;
  state.transfer_inbox_refresh_at = 0;
  state.transfer_sync_failures = 0;
  state.transfer_inbox_empty_fetches = 0;
  state.transfers_watched = false;
}

// Best effort: the link stands whether or not its audit entry could be written.
void audit_link(DbState& state) {
  // The connection is dereferenced below, so without an open database the entry is skipped.
  if (!database_open(state)) return;
  auto id = new_uuid_v7();
  // Without an id no entry is written, and link_cloud still succeeds.
  if (!id) return;
  std::array<ServiceParam, 3> params{ServiceParam(std::move(id.value())), ServiceParam(*state.store_id),
                                     ServiceParam(now_ms())};
  (void)execute_with_params(*state.connection, kLinkedAuditSql, params);
}

}  // namespace

Result<void, AppError> link_cloud(DbState& state, const DeviceCredentials& credentials) {
  if (auto written = write_cloud_credentials(state, credentials); !written) return written;
  restart_push_and_transfer_schedule(state);
  audit_link(state);
  return {};
}

}  // namespace qiv
