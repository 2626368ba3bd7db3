/*
 * Writes a signed 64-bit number as decimal text and reads it back, sign and magnitude apart,
 * because the smallest value's magnitude is one more than the largest value.
 */
#include <charconv>
#include <limits>

#include "libs/lan/wire.h"

namespace qiv {

std::string format_server_time(std::int64_t ms) { return std::to_string(ms); }

std::optional<std::int64_t> parse_server_time(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // Digits only: from_chars alone would also take a second sign.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Refuses overflow and trailing text: "12x" stops at the x, before the end.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!negative) {
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax + 1) return std::nullopt;
  // The minimum is returned directly, as its magnitude, 9223372036854775808, does not fit the
  // signed type for negating.
  return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
}

}  // namespace qiv
