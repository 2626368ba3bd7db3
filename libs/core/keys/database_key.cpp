/*
 * Holds a 32-byte key so that a move leaves no second copy in the source object, and converts it
 * from raw bytes and to the literal text that keys a connection.
 */
#include "libs/core/keys/database_key.h"

#include <sodium.h>

#include <cstring>
#include <string>

namespace qiv {

DatabaseKey::DatabaseKey(DatabaseKey&& other) noexcept : bytes_(other.bytes_) {
  sodium_memzero(other.bytes_.data(), other.bytes_.size());
}

DatabaseKey& DatabaseKey::operator=(DatabaseKey&& other) noexcept {
  // Without this test a self-move would wipe the only copy of the key.
  if (this != &other) {
    bytes_ = other.bytes_;
    sodium_memzero(other.bytes_.data(), other.bytes_.size());
  }
  return *this;
}

DatabaseKey::~DatabaseKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

Result<DatabaseKey, VaultError> database_key_from_bytes(std::span<const std::uint8_t> bytes) {
  // Must come before the copy, which reads 32 bytes whatever the span's length.
  if (bytes.size() != DatabaseKey::kSize) return err(VaultError::corrupt());
  DatabaseKey key;
  std::memcpy(key.bytes_.data(), bytes.data(), DatabaseKey::kSize);
  return key;
}

SecretString key_literal(const DatabaseKey& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  // Sized once, so the text never moves and leaves a copy behind.
  std::string text(3 + 2 * DatabaseKey::kSize, '\0');
  text[0] = 'x';
  text[1] = '\'';
  for (std::size_t i = 0; i < DatabaseKey::kSize; ++i) {
    // High half first: a byte 0xa7 at i = 1 puts 'a' at text[4] and '7' at text[5].
    text[2 + 2 * i] = kDigits[key.bytes()[i] >> 4];
    text[3 + 2 * i] = kDigits[key.bytes()[i] & 0x0f];
  }
  text.back() = '\'';
  return SecretString(std::move(text));
}

}  // namespace qiv
