// QSE1: a secret sealed to an X25519 public key, so only the holder of the matching secret
// key opens it. Used outwards (the database key sealed to the maker's key-recovery key) and
// inwards (the maker's key release sealed to a one-time key of this PC).
// Blob: "QSE1" | ephemeral public key 32 | nonce 12 | ChaCha20-Poly1305 (IETF) ciphertext and
// tag, with "QSE1" as additional data. Cipher key: SHA-256 over the escrow label, the shared
// secret, the ephemeral public key and the recipient public key. A sealed n-byte secret is
// n + 64 bytes. The cipher key and the ephemeral secret are wiped when a seal or open ends.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "libs/core/common/random_source.h"
#include "libs/core/common/seal_error.h"
#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

// Both ends of a seal use it: the maker's tools must spell it exactly so.
inline constexpr std::string_view kEscrowLabel = "qiv-escrow-seal/1";
inline constexpr std::size_t kEscrowSealOverhead = 64;

using X25519Public = std::array<std::uint8_t, 32>;

// Failure: Crypto (random source, a recipient key that gives no shared secret, cipher).
Result<std::vector<std::uint8_t>, SealError> seal_to_escrow(std::span<const std::uint8_t, 32> recipient_public,
                                                            std::span<const std::uint8_t> plaintext,
                                                            RandomSource random = kSystemRandom);

// Whether the bytes have a QSE1 blob's shape: the magic and at least the overhead. Nothing is
// opened.
bool is_escrow_blob(std::span<const std::uint8_t> blob);

// Under 64 bytes or another magic: Malformed, before any key work. Every cryptographic
// mismatch (another secret key, an altered blob): WrongEscrowKey.
Result<SecretBytes, SealError> open_escrow_blob(std::span<const std::uint8_t> blob,
                                                std::span<const std::uint8_t, 32> secret);

SecretBytes escrow_key_derive(std::span<const std::uint8_t, 32> shared,
                              std::span<const std::uint8_t, 32> ephemeral_public,
                              std::span<const std::uint8_t, 32> recipient_public);

// 32 random bytes. Failure: Crypto with the generator's message.
Result<SecretBytes, SealError> new_x25519_secret(RandomSource random = kSystemRandom);

// X25519 of the secret and the base point.
X25519Public x25519_public_key(std::span<const std::uint8_t, 32> secret);

}  // namespace qiv
