#include "libs/platform/unicode_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qiv {
namespace {

constexpr char32_t kR = kReplacementCharacter;

std::u32string decode_all(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(decode_utf8(text, pos));
  return out;
}

// The characters read before the first ill-formed sequence, and where that sequence starts
// (text.size() when there is none).
std::pair<std::u32string, std::size_t> decode_strict(std::string_view text) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t before = pos;
    auto c = decode_utf8_strict(text, pos);
    if (!c) {
      EXPECT_EQ(pos, before);
      break;
    }
    out.push_back(*c);
  }
  return {out, pos};
}

TEST(UnicodeText, DecodesEachCharacterAndReadsIllFormedBytesByItsRule) {
  struct Case {
    const char* what;
    std::string text;
    std::u32string replaced;  // decode_utf8
    std::u32string strict;    // decode_utf8_strict, up to the refusal
    std::size_t refused_at;
  };
  const std::string bounds =
      "A\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
  const std::u32string bound_values = {0x41, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF};
  const std::vector<Case> cases = {
      {"every length at its bounds", bounds, bound_values, bound_values, bounds.size()},
      {"overlong", "\xE0\x80\xAFz", {kR, kR, kR, U'z'}, {}, 0},
      {"overlong from C0", "a\xC0\xAF", {U'a', kR, kR}, {U'a'}, 1},
      {"surrogate", "\xED\xA0\x80", {kR, kR, kR}, {}, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {kR, kR, kR, kR}, {}, 0},
      {"lead F5", "\xF5\x80", {kR, kR}, {}, 0},
      {"stray continuation", "\x80\xBF", {kR, kR}, {}, 0},
      {"truncated at the end", "a\xF0\x9F\x92", {U'a', kR}, {U'a'}, 1},
      {"truncated before a character", "\xE2\x82\xC3\xA9", {kR, 0xE9}, {}, 0},
      {"lead FF", "\xFF", {kR}, {}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_all(c.text), c.replaced) << c.what;
    auto [strict, refused_at] = decode_strict(c.text);
    EXPECT_EQ(strict, c.strict) << c.what;
    EXPECT_EQ(refused_at, c.refused_at) << c.what;
  }
}

}  // namespace
}  // namespace qiv
