// SealError: failures of the passphrase (QSS1) and escrow (QSE1) seals.
#pragma once

#include <string>

namespace qiv {

// Carries why a seal operation failed, as a kind that message() turns into a sentence. The
// factories pair each kind with its data: only crypto() takes a text, and only the Crypto message
// prints it.
struct SealError {
  enum class Kind { Malformed, WrongPassphrase, WrongEscrowKey, Crypto };

  Kind kind;
  std::string text;  // Crypto

  static SealError malformed() { return {Kind::Malformed, {}}; }
  static SealError wrong_passphrase() { return {Kind::WrongPassphrase, {}}; }
  static SealError wrong_escrow_key() { return {Kind::WrongEscrowKey, {}}; }
  static SealError crypto(std::string t) { return {Kind::Crypto, std::move(t)}; }

  std::string message() const {
    switch (kind) {
      case Kind::Malformed: return "sealed data is malformed";
      case Kind::WrongPassphrase: return "wrong passphrase or corrupted data";
      case Kind::WrongEscrowKey: return "not sealed to this escrow key, or the blob was tampered with";
      case Kind::Crypto: return "crypto error: " + text;
    }
    // Reached only when kind holds a value outside the enumerators; a new kind needs its own case
    // above.
    return {};
  }
};

}  // namespace qiv
