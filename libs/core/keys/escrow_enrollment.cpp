/*
 * Adds an escrow wrap of the database key to the vault, doing nothing without a public key or when
 * a wrap is reported, so repeated calls do not seal again.
 */
#include "libs/core/keys/escrow_enrollment.h"

#include "libs/core/common/log.h"
#include "libs/core/keys/vault.h"

namespace qiv {

void enroll_escrow(const KeyVault& vault, const DatabaseKey& key,
                   const std::optional<X25519Public>& escrow_public_key) {
  if (!escrow_public_key) return;
  auto has = keystore_has_escrow(vault);
  if (has.ok() && *has) return;
  auto enrolled = set_escrow_wrap(vault, key, *escrow_public_key);
  if (!enrolled.ok()) log_error(log_target::kVault, "escrow enrollment failed: " + enrolled.error().message());
}

}  // namespace qiv
