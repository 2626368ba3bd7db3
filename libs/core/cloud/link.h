// Linking this PC to the cloud: the login the backend issued at enrolment is sealed into
// cloud.json, the push and the transfer schedule start over (so the next pass pushes at once,
// as the new device), and the link is recorded in the audit log.
#pragma once

#include "libs/core/common/app_error.h"
#include "libs/core/records/cloud.h"
#include "libs/core/store/db_state.h"
#include "libs/platform/result.h"

namespace qiv {

// The caller holds the database mutex. A failure to write the login (DATABASE_LOCKED,
// STORE_MISMATCH, VAULT_ERROR, IO_ERROR) changes nothing: the earlier cloud.json, the push
// state and the transfer schedule stay as they were. A failing audit entry is not a failure.
Result<void, AppError> link_cloud(DbState& state, const DeviceCredentials& credentials);

}  // namespace qiv
