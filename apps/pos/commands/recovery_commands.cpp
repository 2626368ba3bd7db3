/*
 * Issues and checks the codes that let an owner back in. Typed codes are read while preparing, and
 * the bodies lock the database mutex before they use the database state. recovery_check_from_main
 * stands apart: it takes no lock and only reduces a forwarded answer to true, false or an error.
 */
#include "apps/pos/commands/recovery_commands.h"

#include <mutex>

#include "libs/core/common/clock.h"
#include "libs/core/keys/recovery_code.h"
#include "libs/core/keys/recovery_code_check.h"
#include "libs/core/keys/reset_code.h"
#include "libs/core/keys/vault.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

ArgResult<CommandBody> prepare_issue_recovery_code(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([state = ctx.state]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    DbState& db = state->db->state;
    if (!db.connection) return err(AppError::database_locked());
    auto code = new_recovery_code();
    if (!code.ok()) return err(AppError::from(code.error()));
    SecretString held(std::move(code).value());
    auto key = unlock_with_dpapi(db.vault);
    if (!key.ok()) return err(AppError::from(key.error()));
    // The new code is answered only after this has succeeded, so the owner is never shown a code
    // whose wrap could not be set.
    auto wrapped = set_recovery_wrap(db.vault, *key, held.view());
    if (!wrapped.ok()) return err(AppError::from(wrapped.error()));
    return CommandValue(held.str());
  });
}

ArgResult<CommandBody> prepare_verify_recovery_code(const CommandArgs& args, const CommandContext& ctx) {
  auto code = args.text("code");
  if (!code.ok()) return err(std::move(code).error());
  // Shared so that copies of the body refer to one SecretString instead of duplicating the code.
  auto held = std::make_shared<SecretString>(std::move(code).value());
  return CommandBody([state = ctx.state, held]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    auto matches = verify_recovery_code_local(state->db->state, held->view());
    if (!matches.ok()) return err(std::move(matches).error());
    return CommandValue(matches.value());
  });
}

CommandResult recovery_check_from_main(Result<nlohmann::json, AppError> answer) {
  if (!answer.ok()) return err(std::move(answer).error());
  // The type is tested first because get<bool>() throws on other types; the number 1 or the text
  // "true" gives false.
  return CommandValue(answer.value().is_boolean() && answer.value().get<bool>());
}

ArgResult<CommandBody> prepare_verify_reset_code(const CommandArgs& args, const CommandContext& ctx) {
  auto code = args.text("code");
  if (!code.ok()) return err(std::move(code).error());
  return CommandBody([state = ctx.state, code = std::move(code).value()]() -> CommandResult {
    std::lock_guard lock(state->db->mutex);
    // The clock is read when the body runs, not when it was prepared.
    auto grant = check_reset_code(state->db->state, code, now_ms());
    if (!grant.ok()) return err(std::move(grant).error());
    return reset_grant_json(grant.value());
  });
}

}  // namespace qiv
