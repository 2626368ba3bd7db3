// Bytes as hexadecimal text and back, wherever bytes are kept or shown as text (the wraps of
// keystore.json, sealed files, certificates, settings, tokens, ids). Any lib may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/platform/result.h"

namespace qiv {

// Two lower-case digits per byte.
std::string hex_lower(const std::uint8_t* data, std::size_t size);
// The same digits appended to `out`; a caller that reserved room for them first gets no
// reallocation, so no stray copy of secret digits is left behind in freed memory.
void append_hex_lower(std::string& out, const std::uint8_t* data, std::size_t size);

// Digits of either case are read; an odd length or any other character gives none.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Decodes `text` into `out`, which must hold exactly half as many bytes as `text` has
// characters when the length is even. The failure says what is wrong ("an odd number of hex
// digits (3)", "not a hex digit at offset 4"); `out` may then be partly written.
Result<void, std::string> hex_decode_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace qiv
