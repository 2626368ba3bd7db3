/*
 * Seals bytes under a passphrase and opens them again, keeping in the blob the salt and nonce that
 * opening needs. Both directions run passphrase_key on the same salt, so the same passphrase gives
 * the same cipher key. Sealing draws the salt and nonce first, then derives, then encrypts in
 * place. Opening checks the shape before it spends a derivation, and the cipher's tag then decides
 * whether the passphrase was right.
 */
#include "libs/core/keys/passphrase_seal.h"

#include <argon2.h>
#include <sodium.h>

#include <cstring>

namespace qiv {
namespace {

constexpr std::string_view kMagic = "QSS1";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kNonceBytes = crypto_aead_chacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kKeyBytes = crypto_aead_chacha20poly1305_ietf_KEYBYTES;
// The three cost settings are not written into the blob. Changing one changes each derived key, so
// blobs sealed before the change would no longer open.
constexpr std::uint32_t kTimeCost = 3;
constexpr std::uint32_t kMemoryKib = 65536;
constexpr std::uint32_t kLanes = 1;
// 4 magic + 16 salt + 12 nonce + 16 tag = 48, the figure the header publishes.
static_assert(kPassphraseSealOverhead ==
              kMagic.size() + kSaltBytes + kNonceBytes + crypto_aead_chacha20poly1305_ietf_ABYTES);

const unsigned char* magic_bytes() { return reinterpret_cast<const unsigned char*>(kMagic.data()); }

}  // namespace

Result<SecretBytes, SealError> passphrase_key(std::string_view passphrase,
                                              std::span<const std::uint8_t, 16> salt) {
  SecretBytes key(kKeyBytes);
  int rc = argon2id_hash_raw(kTimeCost, kMemoryKib, kLanes, passphrase.data(), passphrase.size(),
                             salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) return err(SealError::crypto(argon2_error_message(rc)));
  return key;
}

Result<std::vector<std::uint8_t>, SealError> seal_with_passphrase(
    std::span<const std::uint8_t> plaintext, std::string_view passphrase, RandomSource random) {
  if (sodium_init() < 0) return err(SealError::crypto("the cipher library could not start"));
  std::vector<std::uint8_t> blob(kPassphraseSealOverhead + plaintext.size());
  std::memcpy(blob.data(), kMagic.data(), kMagic.size());
  // Salt and nonce are views into the blob, so the random source writes them straight to their
  // final place.
  std::span<std::uint8_t, kSaltBytes> salt(blob.data() + kMagic.size(), kSaltBytes);
  std::span<std::uint8_t> nonce(blob.data() + kMagic.size() + kSaltBytes, kNonceBytes);
  if (!random(salt) || !random(nonce)) return err(SealError::crypto(random_failure_text()));

  auto key = passphrase_key(passphrase, salt);
  if (!key.ok()) return err(std::move(key).error());
  unsigned long long written = 0;
  // The output starts at offset 32 and takes the plaintext's length plus a 16-byte tag, which
  // exactly fills the rest of the blob.
  if (crypto_aead_chacha20poly1305_ietf_encrypt(
          blob.data() + kMagic.size() + kSaltBytes + kNonceBytes, &written, plaintext.data(),
          plaintext.size(), magic_bytes(), kMagic.size(), nullptr, nonce.data(), key->data()) != 0) {
    return err(SealError::crypto("the cipher refused the data"));
  }
  return blob;
}

bool is_passphrase_blob(std::span<const std::uint8_t> blob) {
  // The size test must stay first: it keeps memcmp from reading past a blob shorter than the
  // magic.
  return blob.size() >= kPassphraseSealOverhead && std::memcmp(blob.data(), kMagic.data(), kMagic.size()) == 0;
}

Result<SecretBytes, SealError> open_with_passphrase(std::span<const std::uint8_t> blob,
                                                    std::string_view passphrase) {
  if (!is_passphrase_blob(blob)) return err(SealError::malformed());
  if (sodium_init() < 0) return err(SealError::crypto("the cipher library could not start"));
  std::span<const std::uint8_t, kSaltBytes> salt(blob.data() + kMagic.size(), kSaltBytes);
  const std::uint8_t* nonce = blob.data() + kMagic.size() + kSaltBytes;
  const std::uint8_t* cipher = nonce + kNonceBytes;
  // Still counts the tag: an 80-byte blob gives 48, which is 32 bytes of secret and 16 of tag. The
  // shape check above rules out an underflow.
  std::size_t cipher_size = blob.size() - kMagic.size() - kSaltBytes - kNonceBytes;

  auto key = passphrase_key(passphrase, salt);
  if (!key.ok()) return err(std::move(key).error());
  SecretBytes plaintext(blob.size() - kPassphraseSealOverhead);
  unsigned long long opened = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data(), &opened, nullptr, cipher,
                                                cipher_size, magic_bytes(), kMagic.size(), nonce,
                                                key->data()) != 0) {
    return err(SealError::wrong_passphrase());
  }
  return plaintext;
}

}  // namespace qiv
