/*
 * Hashes a text in one libsodium call over its full length, embedded zero bytes included, and
 * hex-encodes the digest.
 */
#include "libs/core/testing/sha256_text.h"

#include <sodium.h>

#include "libs/platform/hex_text.h"

namespace qiv::testing {

std::string sha256_text_hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex_lower(digest, sizeof digest);
}

}  // namespace qiv::testing
