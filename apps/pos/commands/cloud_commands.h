// The cloud commands a PC runs for itself: cloud_status, cloud_sync_now and cloud_backup_now
// (which a counter forwards to its main PC, whose hub runs the same bodies,
// libs/core/cloud/commands.h), cloud_link and cloud_retry_parked (refused on a counter before
// they run). Each takes the database mutex only around its database work and wakes the cloud
// worker after a success, once the mutex is released.
#pragma once

#include "apps/pos/app_state.h"
#include "apps/pos/command_spec.h"
#include "libs/core/common/app_error.h"
#include "libs/core/records/cloud.h"
#include "libs/platform/result.h"

namespace qiv {

// Enrols this PC with the hosted backend (without the mutex), stores the issued login, wakes
// the worker and answers the status after linking. CLOUD_NOT_CONFIGURED without cloud
// settings; DATABASE_LOCKED without an open store, before anything is sent (enrolling moves
// the store's link to this PC, which must then be able to keep it); the enrolment's cloud
// error or link_cloud's failure with nothing stored. Runs on a blocking thread.
Result<CloudStatus, AppError> cloud_link_body(AppState& app);

ArgResult<CommandBody> prepare_cloud_status(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_cloud_link(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_cloud_sync_now(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_cloud_backup_now(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_cloud_retry_parked(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
