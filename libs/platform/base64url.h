// Bytes as base64url text (RFC 4648's URL-safe alphabet, no padding) and back, for the texts
// exchanged by hand with the maker: reset codes, key-recovery requests and releases. Any lib
// may call it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Only the canonical text of some bytes decodes: the URL-safe alphabet with nothing skipped,
// no "=", a length that is not 1 more than a multiple of 4, and zero bits in whatever the last
// character holds beyond the bytes. Two texts can therefore never stand for the same bytes.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace qiv
