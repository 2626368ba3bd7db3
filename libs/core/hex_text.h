// Bytes as hexadecimal text and back, wherever bytes are kept or shown as text (the wraps of
// keystore.json, sealed files, settings, tokens, ids). Any code above libs/platform may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// Two lower-case digits per byte.
std::string hex_lower(const std::uint8_t* data, std::size_t size);

// Digits of either case are read; an odd length or any other character gives none.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

}  // namespace qiv
