/*
 * Builds the fingerprint by sorting views of the migration names and feeding them to one running
 * SHA-256, so the order in which the span lists them has no effect.
 */
#include "libs/core/store/migrations_fingerprint.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "libs/platform/hex_text.h"

namespace qiv {

std::string migrations_fingerprint(std::span<const Migration> migrations) {
  // The views borrow the text of the names, so no name is copied while sorting.
  std::vector<std::string_view> names;
  names.reserve(migrations.size());
  for (const Migration& m : migrations) names.push_back(m.name);
  std::sort(names.begin(), names.end());

  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  for (std::string_view name : names) {
    crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(name.data()), name.size());
    // The line feed marks where a name ends: without it "ab", "c" and "a", "bc" would give the
    // same digest.
    crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>("\n"), 1);
  }
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&hash, digest.data());
  return hex_lower(digest.data(), digest.size());
}

std::string migrations_fingerprint() { return migrations_fingerprint(embedded_migrations()); }

}  // namespace qiv
