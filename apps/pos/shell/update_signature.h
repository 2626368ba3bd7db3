// minisign signatures of downloaded updates, checked with libsodium before the file may
// become executable. Used by the updater only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "libs/platform/result.h"

namespace qiv {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the file
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 64> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature;  // over signature ‖ trusted comment
};

// The configured key: the base64 text of a minisign public-key file, or its key line alone.
Result<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

// The signature of the feed: the text of a .minisig file, or that text in base64.
Result<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Checks `sig` over the file open at `fd` (read from its start) with `key`: the key id, the
// file signature and the trusted comment's global signature. Any failure refuses the file.
Result<void, std::string> verify_minisign_file(int fd, const MinisignSignature& sig,
                                               const MinisignPublicKey& key);

}  // namespace qiv
