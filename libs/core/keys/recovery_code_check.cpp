/*
 * Tries to unlock the vault with the typed code and reduces the outcome to yes, no or an error;
 * the unlocked key never leaves the function.
 */
#include "libs/core/keys/recovery_code_check.h"

#include "libs/core/keys/vault.h"

namespace qiv {

Result<bool, AppError> verify_recovery_code_local(DbState& state, std::string_view code) {
  auto key = unlock_with_recovery_code(state.vault, code);
  if (key.ok()) return true;
  switch (key.error().kind) {
    case VaultError::Kind::NoRecoveryCode:
    case VaultError::Kind::RecoveryCodeFormat:
    case VaultError::Kind::RecoveryCodeIncorrect:
      return false;
    default:
      return err(AppError::from(key.error()));
  }
}

}  // namespace qiv
