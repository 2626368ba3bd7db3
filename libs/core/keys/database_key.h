// DatabaseKey: the 32-byte key of the store database. Move-only; its bytes are overwritten
// with zeros whenever it is dropped (a moved-from key is zeroed at once), and it is never
// written anywhere in the clear or logged. The key vault makes and unwraps it; the database
// opening and the export key a connection with its SQLCipher literal.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "libs/core/common/vault_error.h"
#include "libs/platform/result.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

class DatabaseKey {
 public:
  static constexpr std::size_t kSize = 32;

  DatabaseKey(const DatabaseKey&) = delete;
  DatabaseKey& operator=(const DatabaseKey&) = delete;
  DatabaseKey(DatabaseKey&& other) noexcept;
  DatabaseKey& operator=(DatabaseKey&& other) noexcept;
  ~DatabaseKey();

  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }

 private:
  friend Result<DatabaseKey, VaultError> database_key_from_bytes(std::span<const std::uint8_t>);
  DatabaseKey() = default;

  std::array<std::uint8_t, kSize> bytes_{};
};

// Exactly 32 bytes make a key; any other length is Corrupt.
Result<DatabaseKey, VaultError> database_key_from_bytes(std::span<const std::uint8_t> bytes);

// The SQLCipher raw-key literal: "x'" + 64 lowercase hex digits + "'", always 67 characters.
SecretString key_literal(const DatabaseKey& key);

}  // namespace qiv
