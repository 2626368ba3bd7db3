// Maker-assisted key recovery on the main PC: escrow_status says whether this build carries
// the maker's key-recovery key and whether the vault holds an escrow copy; escrow_request
// makes the request text for a chosen backup and keeps its one-time key for the restore. Both
// hold the database mutex for their whole work. On a counter the dispatcher refuses them.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_escrow_status(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_escrow_request(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
