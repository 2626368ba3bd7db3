#include "libs/platform/unicode_text.h"

#include <gtest/gtest.h>

#include <cstdint>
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


// The inline ASCII answers must be exactly ICU's, or a word would split differently depending
// on whether it holds a non-ASCII letter.
TEST(UnicodeText, AsciiShortcutsAgreeWithIcu) {
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_white_space(c), unicode_detail::is_white_space_icu(c)) << static_cast<int>(c);
    EXPECT_EQ(is_alphabetic(c), unicode_detail::is_alphabetic_icu(c)) << static_cast<int>(c);
    EXPECT_EQ(is_alphanumeric(c), unicode_detail::is_alphanumeric_icu(c)) << static_cast<int>(c);
  }
  for (int c = 0; c < 0x80; ++c) {  // every ASCII character maps as ICU maps it
    const std::string one(1, static_cast<char>(c));
    const std::string with_marker = one + "\u00e9";  // forces the ICU path
    EXPECT_EQ(to_upper_full(one) + "\u00c9", to_upper_full(with_marker)) << c;
    EXPECT_EQ(to_lower_full(one) + "\u00e9", to_lower_full(with_marker)) << c;
  }
}

TEST(UnicodeText, PropertiesOfNonAsciiCharacters) {
  struct Case {
    char32_t c;
    bool white, alpha, alnum;
  };
  const Case cases[] = {
      {0x00A0, true, false, false},   // no-break space
      {0x0085, true, false, false},   // next line
      {0x3000, true, false, false},   // ideographic space
      {0x2028, true, false, false},   // line separator
      {0x200B, false, false, false},  // zero width space is not White_Space
      {0x00E9, false, true, true},    // é
      {0x06C1, false, true, true},    // Urdu heh goal
      {0x6F22, false, true, true},    // a CJK ideograph
      {0x0345, false, true, true},    // a combining mark that is Alphabetic
      {0x0301, false, false, false},  // a combining mark that is not
      {0x2160, false, true, true},    // Roman numeral one (Nl, Alphabetic)
      {0x0663, false, false, true},   // Arabic-Indic digit three (Nd)
      {0x00B2, false, false, true},   // superscript two (No)
      {0xFFFD, false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.white) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_alphabetic(c.c), c.alpha) << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_alphanumeric(c.c), c.alnum) << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

TEST(UnicodeText, FullCaseMappingsOverTheRootLocale) {
  struct Case {
    std::string text, upper, lower;
  };
  const std::vector<Case> cases = {
      {"Select_$1", "SELECT_$1", "select_$1"},
      {"\u017fqlite", "SQLITE", "\u017fqlite"},                 // long s upper-cases to S
      {"beg\u0131n", "BEGIN", "beg\u0131n"},                    // dotless i upper-cases to I
      {"Stra\u00dfe", "STRASSE", "stra\u00dfe"},                // sharp s becomes two letters
      {"\u0130stanbul", "\u0130STANBUL", "i\u0307stanbul"},     // no Turkish rule in the root locale
      {"\u039f\u0394\u039f\u03a3", "\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
      {"\u03a3\u039f", "\u03a3\u039f", "\u03c3\u03bf"},         // not final
      {"\u06a9\u0627\u0644\u0645", "\u06a9\u0627\u0644\u0645", "\u06a9\u0627\u0644\u0645"},  // no case
      {"\xF0\x9F\x98\x80x", "\xF0\x9F\x98\x80X", "\xF0\x9F\x98\x80x"},  // beyond the BMP
      {"a\xFF\xE0\x80\xAF", "A\uFFFD\uFFFD\uFFFD\uFFFD", "a\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_upper_full(c.text), c.upper) << c.text;
    EXPECT_EQ(to_lower_full(c.text), c.lower) << c.text;
  }
}

TEST(UnicodeText, TrimsWhiteSpaceAndCountsCharacters) {
  EXPECT_EQ(trim_white_space("\u3000\u00a0 a b\t\u2028\n"), "a b");
  EXPECT_EQ(trim_white_space("\u200bx\u200b"), "\u200bx\u200b");
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  for (const char* blank : {"", " ", "\u3000\u0085\r\n"}) EXPECT_EQ(trim_white_space(blank), "") << blank;
  // The ends as decode_utf8 reads them: an ill-formed subpart is one character, never white,
  // and never takes the ASCII byte after it.
  const std::pair<const char*, const char*> ends[] = {
      {"x\xE2\x82 \t", "x\xE2\x82"},           {"\xE2\x82\u3000", "\xE2\x82"}, {"a\u00a0\xC3", "a\u00a0\xC3"},
      {"{\"k\":\"\u00e9\"}\u2028 ", "{\"k\":\"\u00e9\"}"}, {"\u00e9", "\u00e9"},     {"\t\u00e9 a\u3000", "\u00e9 a"},
  };
  for (const auto& [text, trimmed] : ends) EXPECT_EQ(trim_white_space(text), trimmed) << text;

  EXPECT_EQ(count_chars(""), 0u);
  EXPECT_EQ(count_chars("a\u00e9\u6f22\xF0\x9F\x98\x80"), 4u);
  EXPECT_EQ(count_chars("\xE0\x80\xAFz"), 4u);  // as decode_utf8 reads it
  EXPECT_EQ(count_chars("a\xF0\x9F\x92"), 2u);
}

}  // namespace
}  // namespace qiv
