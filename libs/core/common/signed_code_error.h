// SignedCodeError: why a maker-signed text (reset code, key release) or a machine code was
// refused.
#pragma once

#include <cstdint>
#include <string>

namespace qiv {

// Carries why a signed code was refused: a kind, plus a version or a text for the kinds that need
// one. The factories fill the unused fields with 0 and an empty string, and message() reads each
// field only in the case it belongs to.
struct SignedCodeError {
  enum class Kind { Malformed, BadSignature, UnsupportedVersion, MachineMismatch, MachineIdMalformed, Expired, Crypto };

  Kind kind;
  std::uint8_t version = 0;  // UnsupportedVersion
  std::string text;          // Crypto

  static SignedCodeError malformed() { return {Kind::Malformed, 0, {}}; }
  static SignedCodeError bad_signature() { return {Kind::BadSignature, 0, {}}; }
  static SignedCodeError unsupported_version(std::uint8_t v) { return {Kind::UnsupportedVersion, v, {}}; }
  static SignedCodeError machine_mismatch() { return {Kind::MachineMismatch, 0, {}}; }
  static SignedCodeError machine_id_malformed() { return {Kind::MachineIdMalformed, 0, {}}; }
  static SignedCodeError expired() { return {Kind::Expired, 0, {}}; }
  static SignedCodeError crypto(std::string t) { return {Kind::Crypto, 0, std::move(t)}; }

  std::string message() const {
    switch (kind) {
      case Kind::Malformed: return "the code is malformed";
      case Kind::BadSignature: return "the code's signature is invalid";
      // The 8-bit version is promoted to int here, so 2 prints as the digit "2" and not as a raw
      // character.
      case Kind::UnsupportedVersion: return "unsupported code version " + std::to_string(version);
      case Kind::MachineMismatch: return "this code belongs to a different machine";
      case Kind::MachineIdMalformed: return "machine id is malformed";
      case Kind::Expired: return "this code has expired";
      case Kind::Crypto: return "crypto error: " + text;
    }
    // Only a kind outside the enumerators gets here and yields an empty message.
    return {};
  }
};

}  // namespace qiv
