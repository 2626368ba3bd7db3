/*
 * Draws random bytes into a SecretBytes buffer and spells them as hex digits for the counter; the
 * SHA-256 of that text is computed separately.
 */
#include "libs/core/hub/device_secret.h"

#include <sodium.h>

#include <array>
#include <cstdint>

#include "libs/core/common/random_source.h"
#include "libs/platform/hex_text.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {
namespace {

constexpr std::size_t kSecretBytes = 32;

}  // namespace

Result<std::string, std::string> new_device_secret() {
  SecretBytes raw(kSecretBytes);
  // A failed draw returns before any digit is written, so no partial secret gets out.
  if (!fill_random(raw.span())) return err(random_failure_text());
  std::string secret;
  secret.reserve(2 * kSecretBytes);  // no reallocation, so no stray copy of the digits
  append_hex_lower(secret, raw.data(), raw.size());
  return secret;
}

// Hashes the digits as text, not the 32 raw bytes, so upper-case digits would give another digest.
std::string device_secret_sha256(std::string_view secret) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  return hex_lower(digest.data(), digest.size());
}

}  // namespace qiv
