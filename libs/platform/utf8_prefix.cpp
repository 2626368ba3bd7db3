#include "libs/platform/utf8_prefix.h"

#include <cstdint>

namespace qiv {
namespace {

bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// The bytes of the character starting at `i`: a lead byte and the continuation bytes it
// announces, as far as they are present; any other byte alone.
std::size_t character_length(std::string_view text, std::size_t i) {
  auto lead = static_cast<std::uint8_t>(text[i]);
  std::size_t want = 1;
  if (lead >= 0xC0 && lead <= 0xDF) want = 2;
  if (lead >= 0xE0 && lead <= 0xEF) want = 3;
  if (lead >= 0xF0 && lead <= 0xF7) want = 4;
  std::size_t n = 1;
  while (n < want && i + n < text.size() && is_continuation(text[i + n])) ++n;
  return n;
}

}  // namespace

std::string utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size(); ++chars) {
    if (chars == max_chars) return std::string(text.substr(0, end)) + "\u2026";
    end += character_length(text, end);
  }
  return std::string(text);
}

}  // namespace qiv
