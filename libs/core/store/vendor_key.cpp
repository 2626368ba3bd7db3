/*
 * Decides once, at construction, whether the key can check signatures, and keeps the reason if
 * not.
 */
#include "libs/core/store/vendor_key.h"

#include <sodium.h>

namespace qiv {

VendorKey::VendorKey(const std::array<std::uint8_t, 32>& bytes) : bytes_(bytes) {
  // Repeated calls are fine: sodium_init returns 1 when already started, and only a negative
  // result is a failure.
  if (sodium_init() < 0) {
    problem_ = "the cipher library could not start";
  } else if (crypto_core_ed25519_is_valid_point(bytes_.data()) == 0) {
    problem_ = "vendor public key is not a valid Ed25519 point";
  }
}

}  // namespace qiv
