/*
 * Makes time-ordered identifiers: random bytes are drawn, the clock and the version bits are laid
 * over them, and the result is written as text.
 */
#include "libs/core/common/ids.h"

#include "libs/core/common/clock.h"
#include "libs/core/common/random_source.h"
#include "libs/platform/hex_text.h"

namespace qiv {

std::string uuid_to_string(const std::array<std::uint8_t, 16>& uuid) {
  std::string hex = hex_lower(uuid.data(), uuid.size());
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::array<std::uint8_t, 16> uuid_v7(std::int64_t ms, std::array<std::uint8_t, 16> random) {
  auto value = static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
  // Stores the low 48 bits big-endian, so later milliseconds sort later as bytes and as text;
  // 0x0123 puts 0x01 in byte 4 and 0x23 in byte 5.
  for (int i = 5; i >= 0; --i) {
    random[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
  // Sets version 7 and, below, the variant bits: 0xAB becomes 0x7B, 0xFF becomes 0xBF.
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x70);
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);
  return random;
}

Result<std::string, std::string> new_uuid_v7() {
  auto random = random_bytes_16();
  if (!random) return err(random_failure_text());
  return uuid_to_string(uuid_v7(now_ms(), *random));
}

}  // namespace qiv
