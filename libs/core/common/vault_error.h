// VaultError: failures of the key vault (keystore.json and the key wraps).
#pragma once

#include <string>

namespace qiv {

// A failure of one kind, with detail text for the kinds that have a cause to report. The factories
// fill the members by position, so kind must stay declared before text.
struct VaultError {
  enum class Kind {
    Io, AlreadyExists, NotFound, Corrupt, Protect, NoRecoveryCode, RecoveryCodeFormat,
    RecoveryCodeIncorrect, Crypto
  };

  Kind kind;
  std::string text;  // Io, Protect, Crypto

  static VaultError io(std::string t) { return {Kind::Io, std::move(t)}; }
  static VaultError already_exists() { return {Kind::AlreadyExists, {}}; }
  static VaultError not_found() { return {Kind::NotFound, {}}; }
  static VaultError corrupt() { return {Kind::Corrupt, {}}; }
  static VaultError protect(std::string t) { return {Kind::Protect, std::move(t)}; }
  static VaultError no_recovery_code() { return {Kind::NoRecoveryCode, {}}; }
  static VaultError recovery_code_format() { return {Kind::RecoveryCodeFormat, {}}; }
  static VaultError recovery_code_incorrect() { return {Kind::RecoveryCodeIncorrect, {}}; }
  static VaultError crypto(std::string t) { return {Kind::Crypto, std::move(t)}; }

  std::string message() const {
    // The switch has no default, so compilers that check enum switches can point out a new Kind
    // that lacks a sentence here. Only Io, Protect and Crypto append text: io("disk full") reads
    // "keystore io error: disk full".
    switch (kind) {
      case Kind::Io: return "keystore io error: " + text;
      case Kind::AlreadyExists: return "keystore already exists";
      case Kind::NotFound: return "keystore not found";
      case Kind::Corrupt: return "keystore is corrupt";
      case Kind::Protect: return "key protection failed: " + text;
      case Kind::NoRecoveryCode: return "no recovery code has been set";
      case Kind::RecoveryCodeFormat: return "recovery code format is invalid";
      case Kind::RecoveryCodeIncorrect: return "recovery code is incorrect";
      case Kind::Crypto: return "crypto error: " + text;
    }
    // Reached only when kind holds a value outside the enumerators; the message is then empty.
    return {};
  }
};

}  // namespace qiv
