// The maker's side of the hand-exchanged texts, with the committed test keys: signing reset
// codes and other texts with the test vendor key, and answering a key-recovery request with a
// release, as the maker's own tooling does with the real keys. For tests only: the core tests
// link it and qiv-test-maker (the command-line form the browser tests run) wraps it. It can
// also damage a text on purpose, so that tests get the bad texts a person might paste.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/platform/result.h"

namespace qiv::test_maker {

// The public halves, as a test host's settings or a native test's state take them.
std::array<std::uint8_t, 32> vendor_public_key();
std::array<std::uint8_t, 32> escrow_public_key();
std::string vendor_public_hex();
std::string escrow_public_hex();
// The test key-recovery secret, for tests that open an escrow copy themselves.
std::array<std::uint8_t, 32> escrow_secret_key();

// The signed payload of a reset code or a key release. `v` is wide so tests can ask for 300.
struct Payload {
  std::int64_t v = 1;
  std::string store_id;
  std::string machine;
  std::string nonce;
  std::int64_t issued_at = 0;
  std::int64_t expires_at = 0;
};

// Compact JSON, keys in the order v, store_id, machine, nonce, issued_at, expires_at.
std::string payload_json(const Payload& payload);

// Ways to spoil a text after signing it.
struct Damage {
  bool pad = false;              // "=" after the payload piece
  bool short_signature = false;  // the signature's last byte dropped (63 bytes)
  bool flip_payload = false;     // one character in the middle of the payload piece changed
  bool flip_attachment = false;  // the same in the fourth piece of a release
};

// The Ed25519 signature of the test vendor key over `message`.
std::vector<std::uint8_t> sign(std::span<const std::uint8_t> message);

// "tag.payload.signature" over the payload's bytes.
std::string signed_text(std::string_view tag, std::string_view payload, const Damage& damage = {});
std::string reset_code(const Payload& payload, const Damage& damage = {});

struct ReleaseOptions {
  std::int64_t expires_at = 0;
  std::int64_t issued_at = 0;
  std::int64_t v = 1;
  // Taken from the request when not given.
  std::optional<std::string> machine = std::nullopt;
  std::optional<std::string> store_id = std::nullopt;
  std::optional<std::string> nonce = std::nullopt;
  // Seal the key to this X25519 public key instead of the request's one-time key.
  std::optional<std::array<std::uint8_t, 32>> seal_to = std::nullopt;
  Damage damage = {};
};

// "QKR1.payload.signature.sealed key" answering a "QKE1." request: its escrow copy opened with
// the test key-recovery key, the database key sealed to its one-time key, the payload and the
// sealed key signed together. Fails with a sentence for a request it cannot read.
Result<std::string, std::string> key_release(std::string_view request_text, const ReleaseOptions& options);

// The request's JSON, decoded from its text (for tests that look inside one).
Result<std::string, std::string> request_json(std::string_view request_text);

}  // namespace qiv::test_maker
