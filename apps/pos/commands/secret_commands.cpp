/*
 * Reads the arguments while preparing and leaves the Argon2 work to the body; in between, the
 * secret waits in a SecretString that copies of the body share.
 */
#include "apps/pos/commands/secret_commands.h"

#include "libs/core/keys/secret_hash.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

ArgResult<CommandBody> prepare_hash_secret(const CommandArgs& args, const CommandContext&) {
  auto secret = args.text("secret");
  if (!secret.ok()) return err(std::move(secret).error());
  auto held = std::make_shared<SecretString>(std::move(secret).value());
  return CommandBody([held]() -> CommandResult {
    auto hash = argon2_hash(held->view());
    if (!hash.ok()) return err(AppError::from(hash.error()));
    return CommandValue(std::move(hash).value());
  });
}

ArgResult<CommandBody> prepare_verify_secret(const CommandArgs& args, const CommandContext&) {
  auto hash = args.text("hash");
  if (!hash.ok()) return err(std::move(hash).error());
  auto secret = args.text("secret");
  if (!secret.ok()) return err(std::move(secret).error());
  auto held = std::make_shared<SecretString>(std::move(secret).value());
  return CommandBody([hash = std::move(hash).value(), held]() -> CommandResult {
    // A secret that does not match is an answer, not an error: this body has no failure path,
    // unlike hashing above.
    return CommandValue(argon2_verify(hash, held->view()));
  });
}

}  // namespace qiv
