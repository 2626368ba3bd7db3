// Hexadecimal text to bytes, for the wraps of keystore.json, sealed files and settings. Digits
// of either case are read; an odd length or any other character gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qiv {

std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace qiv
