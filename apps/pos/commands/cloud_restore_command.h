// The cloud_restore command {approvedBy, requestedBy} of a main or stand-alone PC (a counter
// refuses it before this runs): the store rebuilt from the cloud's copy and swapped in
// (libs/core/cloud/restore.h), answered as {"tables", "rows", "foreignKeyIssues",
// "auditWritten"}. The database mutex is held only to prepare and to swap, never during the
// download; one restore from the cloud runs at a time.
#pragma once

#include "apps/pos/app_state.h"
#include "apps/pos/command_spec.h"
#include "libs/core/cloud/restore.h"
#include "libs/core/common/app_error.h"
#include "libs/core/lifecycle/backup_restore.h"
#include "libs/core/records/cloud.h"
#include "libs/platform/result.h"

namespace qiv {

// CLOUD_NOT_CONFIGURED without cloud settings; CLOUD_RESTORE_FAILED while another restore from
// the cloud runs (nothing touched). Raises the cloud wake flag after success.
Result<RestoreReport, AppError> run_cloud_restore(AppState& app, const RestoreActors& actors,
                                                  const RestoreContext& ctx = {});

ArgResult<CommandBody> prepare_cloud_restore_command(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
