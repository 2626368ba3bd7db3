// The transfer commands of the receiving and sending branch's native side: client_branches,
// transfers_inbox, transfers_watch, transfer_claim, transfer_complete and
// transfer_request_cancel. A counter never reaches these bodies but for transfers_watch: the
// dispatcher refuses the others there before they run.
//
// Each body takes "now" once. transfer_claim, transfer_complete and transfer_request_cancel
// need the cloud client and answer CLOUD_NOT_CONFIGURED without one, before the database is
// touched; the work itself is libs/core's (transfers/client_branches.h, transfers/claims.h,
// transfers/cancel.h), which holds the database mutex only around the store and never across a
// request. Answers are written as compact JSON text with their keys ascending; a value that
// cannot be written is IO_ERROR with the writer's text.
#pragma once

#include "apps/pos/command_spec.h"
#include "libs/platform/result.h"

namespace qiv {

ArgResult<CommandBody> prepare_client_branches(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_transfers_inbox(const CommandArgs& args, const CommandContext& ctx);
// Opening the transfers screen makes a transfer sync with an inbox fetch due at once, closing it
// puts the next fetch at least a minute off; both wake the cloud worker. Needs no open
// database and never fails.
ArgResult<CommandBody> prepare_transfers_watch(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_transfer_claim(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_transfer_complete(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_transfer_request_cancel(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
