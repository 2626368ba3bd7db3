/*
 * Copies the text character by character, writing a visible escape in place of those that could
 * break or disguise a line.
 */
#include "libs/platform/control_chars.h"

#include "libs/platform/unicode_text.h"

namespace qiv {
namespace {

bool needs_escape(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

void append_escape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
  }
}

}  // namespace

std::string escape_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const std::optional<char32_t> c = decode_utf8_strict(text, pos);
    if (!c) {
      decode_utf8(text, pos);  // past the ill-formed subpart, which is copied as it is
    } else if (needs_escape(*c)) {
      append_escape(out, *c);
      continue;
    }
    // Copies the bytes just passed, be they one whole character or an ill-formed part.
    out.append(text.substr(at, pos - at));
  }
  return out;
}

}  // namespace qiv
