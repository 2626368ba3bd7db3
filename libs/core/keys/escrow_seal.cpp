/*
 * Seals bytes to an X25519 public key so that only the matching secret opens them. seal_to_escrow
 * makes a one-time key pair, combines its secret with the recipient's public key, hashes the
 * result into a cipher key and encrypts with ChaCha20-Poly1305. The blob is laid out as magic,
 * one-time public key, nonce, then ciphertext with its tag. open_escrow_blob reads the same layout
 * and reaches the same cipher key from the other side, so both functions must change together.
 */
#include "libs/core/keys/escrow_seal.h"

#include <sodium.h>

#include <cstring>

namespace qiv {
namespace {

constexpr std::string_view kMagic = "QSE1";
constexpr std::size_t kPublicBytes = crypto_scalarmult_BYTES;
constexpr std::size_t kNonceBytes = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
static_assert(kEscrowLabel.size() == 17);
// 4 + 32 + 12 + 16 = 64 bytes are added to every plaintext.
static_assert(kEscrowSealOverhead ==
              kMagic.size() + kPublicBytes + kNonceBytes + crypto_aead_chacha20poly1305_ietf_ABYTES);

const unsigned char* magic_bytes() { return reinterpret_cast<const unsigned char*>(kMagic.data()); }

}  // namespace

// Sealing and opening must hash the same inputs in the same order: label, shared secret, one-time
// key, recipient key. Any change here makes existing blobs impossible to open.
SecretBytes escrow_key_derive(std::span<const std::uint8_t, 32> shared,
                              std::span<const std::uint8_t, 32> ephemeral_public,
                              std::span<const std::uint8_t, 32> recipient_public) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kEscrowLabel.data()),
                            kEscrowLabel.size());
  crypto_hash_sha256_update(&state, shared.data(), shared.size());
  crypto_hash_sha256_update(&state, ephemeral_public.data(), ephemeral_public.size());
  crypto_hash_sha256_update(&state, recipient_public.data(), recipient_public.size());
  SecretBytes key(crypto_hash_sha256_BYTES);
  crypto_hash_sha256_final(&state, key.data());
  // The hash state has absorbed the shared secret, so it is wiped as well.
  sodium_memzero(&state, sizeof state);
  return key;
}

Result<SecretBytes, SealError> new_x25519_secret(RandomSource random) {
  SecretBytes secret(crypto_scalarmult_SCALARBYTES);
  // Any 32 random bytes will do, since libsodium clamps the scalar when it is used.
  if (!random(secret.span())) return err(SealError::crypto(random_failure_text()));
  return secret;
}

X25519Public x25519_public_key(std::span<const std::uint8_t, 32> secret) {
  X25519Public out{};
  crypto_scalarmult_base(out.data(), secret.data());
  return out;
}

Result<std::vector<std::uint8_t>, SealError> seal_to_escrow(std::span<const std::uint8_t, 32> recipient_public,
                                                            std::span<const std::uint8_t> plaintext,
                                                            RandomSource random) {
  // sodium_init returns 1 when already started, so only a negative value is a failure.
  if (sodium_init() < 0) return err(SealError::crypto("the cipher library could not start"));
  auto ephemeral = new_x25519_secret(random);
  if (!ephemeral.ok()) return err(std::move(ephemeral).error());
  std::span<const std::uint8_t, 32> ephemeral_secret(ephemeral->data(), 32);

  // Sized in full at once: the spans for the one-time key and the nonce point into this buffer and
  // would dangle if it grew.
  std::vector<std::uint8_t> blob(kEscrowSealOverhead + plaintext.size());
  std::memcpy(blob.data(), kMagic.data(), kMagic.size());
  std::span<std::uint8_t, 32> ephemeral_public(blob.data() + kMagic.size(), kPublicBytes);
  if (crypto_scalarmult_base(ephemeral_public.data(), ephemeral_secret.data()) != 0) {
    return err(SealError::crypto("the ephemeral key is unusable"));
  }
  SecretBytes shared(crypto_scalarmult_BYTES);
  // libsodium refuses a shared secret of all zeros (a low-order recipient key).
  if (crypto_scalarmult(shared.data(), ephemeral_secret.data(), recipient_public.data()) != 0) {
    return err(SealError::crypto("the escrow public key is unusable"));
  }
  SecretBytes key = escrow_key_derive(std::span<const std::uint8_t, 32>(shared.data(), 32),
                                      ephemeral_public, recipient_public);
  std::span<std::uint8_t> nonce(blob.data() + kMagic.size() + kPublicBytes, kNonceBytes);
  if (!random(nonce)) return err(SealError::crypto(random_failure_text()));
  unsigned long long written = 0;
  // The magic is passed as additional data, so the tag covers it too. A 10-byte plaintext gives a
  // 74-byte blob.
  if (crypto_aead_chacha20poly1305_ietf_encrypt(
          blob.data() + kMagic.size() + kPublicBytes + kNonceBytes, &written, plaintext.data(),
          plaintext.size(), magic_bytes(), kMagic.size(), nullptr, nonce.data(), key.data()) != 0) {
    return err(SealError::crypto("the cipher refused the data"));
  }
  return blob;
}

bool is_escrow_blob(std::span<const std::uint8_t> blob) {
  // The length is tested first, which keeps memcmp and the offsets and subtractions in
  // open_escrow_blob within the blob. Exactly 64 bytes is accepted and holds an empty plaintext.
  return blob.size() >= kEscrowSealOverhead && std::memcmp(blob.data(), kMagic.data(), kMagic.size()) == 0;
}

Result<SecretBytes, SealError> open_escrow_blob(std::span<const std::uint8_t> blob,
                                                std::span<const std::uint8_t, 32> secret) {
  if (!is_escrow_blob(blob)) return err(SealError::malformed());
  if (sodium_init() < 0) return err(SealError::crypto("the cipher library could not start"));
  std::span<const std::uint8_t, 32> ephemeral_public(blob.data() + kMagic.size(), kPublicBytes);
  const std::uint8_t* nonce = blob.data() + kMagic.size() + kPublicBytes;
  const std::uint8_t* cipher = nonce + kNonceBytes;
  // Still includes the 16-byte tag: a 100-byte blob has 52 cipher bytes and 36 of plaintext.
  std::size_t cipher_size = blob.size() - kMagic.size() - kPublicBytes - kNonceBytes;

  // The blob does not carry the recipient's public key, so it is computed again from the secret
  // for the key derivation.
  X25519Public recipient_public = x25519_public_key(secret);
  SecretBytes shared(crypto_scalarmult_BYTES);
  // An all-zero shared secret (a low-order ephemeral key) can only come from a forged blob.
  if (crypto_scalarmult(shared.data(), secret.data(), ephemeral_public.data()) != 0) {
    return err(SealError::wrong_escrow_key());
  }
  SecretBytes key = escrow_key_derive(std::span<const std::uint8_t, 32>(shared.data(), 32),
                                      ephemeral_public, recipient_public);
  SecretBytes plaintext(blob.size() - kEscrowSealOverhead);
  unsigned long long opened = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data(), &opened, nullptr, cipher,
                                                cipher_size, magic_bytes(), kMagic.size(), nonce,
                                                key.data()) != 0) {
    // A failed tag cannot tell a wrong secret from an altered blob, so both give this error.
    return err(SealError::wrong_escrow_key());
  }
  return plaintext;
}

}  // namespace qiv
