// The secret-hashing commands: hash_secret turns a password or PIN into its Argon2id PHC
// string; verify_secret checks a secret against a stored string. Both run on the PC that asks.
#pragma once

#include "apps/pos/command_spec.h"

namespace qiv {

ArgResult<CommandBody> prepare_hash_secret(const CommandArgs& args, const CommandContext& ctx);
ArgResult<CommandBody> prepare_verify_secret(const CommandArgs& args, const CommandContext& ctx);

}  // namespace qiv
