// The maker's Ed25519 public key that every maker-signed text is checked with, as this build
// (or a test build's settings) carries it. Setup loads it once into DbState; whether it is a
// usable Ed25519 point (canonical, not of small order, in the prime-order group) is decided
// then, not at every check, so a check costs little more than the signature verification
// itself. Signed texts report an unusable key as a Crypto error. Immutable: any thread may
// read it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace qiv {

class VendorKey {
 public:
  // Checks the point here. An array converts implicitly (tests pass the raw key).
  VendorKey(const std::array<std::uint8_t, 32>& bytes = {});

  const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
  // Why the key cannot check signatures; none when it can.
  const std::optional<std::string>& problem() const { return problem_; }

 private:
  std::array<std::uint8_t, 32> bytes_;
  std::optional<std::string> problem_;
};

}  // namespace qiv
