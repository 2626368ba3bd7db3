/*
 * Wraps the database key for the escrow public key set in the build, unless the keystore is
 * already known to have such a wrap, and only logs a failure.
 */
#include "libs/core/escrow_enrollment.h"

#include <algorithm>

#include "libs/core/key_vault.h"
#include "libs/core/log.h"
#include "libs/platform/hex_text.h"
#include "qiv/build_settings.h"

namespace qiv {

std::optional<X25519Public> escrow_public_key_from_hex(std::string_view hex) {
  // 64 hex digits make the 32 bytes of an X25519 key; the unchecked copy below relies on that
  // length.
  if (hex.size() != 64) return std::nullopt;
  auto bytes = hex_decode(hex);
  if (!bytes) return std::nullopt;
  X25519Public key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

std::optional<X25519Public> configured_escrow_public_key() {
  return escrow_public_key_from_hex(build::kEscrowPublicKeyHex);
}

void enroll_escrow(const KeyVault& vault, const DatabaseKey& key,
                   const std::optional<X25519Public>& escrow_public_key) {
  if (!escrow_public_key) return;
  auto has = keystore_has_escrow(vault);
  // A failed check does not stop here: enrollment is then tried anyway.
  if (has.ok() && *has) return;
  auto enrolled = set_escrow_wrap(vault, key, *escrow_public_key);
  if (!enrolled.ok()) log_error(log_target::kVault, "escrow enrollment failed: " + enrolled.error().message());
}

}  // namespace qiv
