/*
 * Copies text while replacing the characters that needs_escape picks out with a visible escape,
 * working one decoded character at a time.
 */
#include "libs/core/log_safe.h"

#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

bool needs_escape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string log_safe(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const std::optional<char32_t> c = decode_utf8_strict(text, pos);
    if (!c) {
      decode_utf8(text, pos);  // past the ill-formed subpart, which is copied as it is
    } else if (needs_escape(*c)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(*c >> shift) & 0xF]);
      continue;
    }
    out.append(text.substr(at, pos - at));
  }
  return out;
}

}  // namespace qiv
