// QSS1: a secret sealed with a passphrase (the recovery wrap of the database key).
// Blob: "QSS1" | salt 16 | nonce 12 | ChaCha20-Poly1305 (IETF) ciphertext and tag, with "QSS1"
// as additional data; the cipher key is Argon2id v19 (64 MiB, 3 passes, 1 lane) of the
// passphrase and the salt. A sealed n-byte secret is n + 48 bytes. The derived key is wiped
// as soon as a seal or an open ends. Every seal and every open costs one slow derivation.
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

inline constexpr std::size_t kPassphraseSealOverhead = 48;

// Argon2id of the passphrase and the 16-byte salt, 32 bytes. A derivation failure is Crypto.
Result<SecretBytes, SealError> passphrase_key(std::string_view passphrase,
                                              std::span<const std::uint8_t, 16> salt);

// Failure: Crypto (random source, derivation or cipher).
Result<std::vector<std::uint8_t>, SealError> seal_with_passphrase(
    std::span<const std::uint8_t> plaintext, std::string_view passphrase,
    RandomSource random = kSystemRandom);

// Whether the bytes have a QSS1 blob's shape: the magic and at least the overhead. Nothing is
// derived or opened.
bool is_passphrase_blob(std::span<const std::uint8_t> blob);

// Under 48 bytes or another magic: Malformed, before any derivation. A failed tag check
// (wrong passphrase or damaged blob alike): WrongPassphrase.
Result<SecretBytes, SealError> open_with_passphrase(std::span<const std::uint8_t> blob,
                                                    std::string_view passphrase);

}  // namespace qiv
