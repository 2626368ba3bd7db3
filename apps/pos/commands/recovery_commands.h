// The owner's ways back in, on the main PC. issue_recovery_code makes a new recovery code and
// replaces the vault's recovery wrap with it (the code is answered once and kept nowhere);
// verify_recovery_code checks a typed code against that wrap; both hold the database mutex
// for their whole work, key derivation included. verify_reset_code checks a maker's reset
// code for this store and PC, holding the mutex only for the check. On a counter the
// dispatcher refuses the first and the last and forwards the second, so these bodies only
// ever run on a main or stand-alone PC.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_issue_recovery_code(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_verify_recovery_code(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_verify_reset_code(const CommandArgs& args, const CommandContext& ctx);

// A counter's verify_recovery_code: the main PC's answer when it is a JSON boolean, false for
// any other value (never taken as a yes), and a link failure with its own code.
CommandResult recovery_check_from_main(Result<nlohmann::json, AppError> answer);

}  // namespace qiv
