// Unicode text held as UTF-8: the project's one UTF-8 decoder, for every library and tool,
// and the character properties and case mappings that text comparisons rely on.
//
// Well-formed means the shortest form of a scalar value: no overlong form, no surrogate
// (U+D800–U+DFFF), nothing above U+10FFFF. Ill-formed bytes are read by one of two rules:
// decode_utf8 reads each maximal ill-formed subpart as one U+FFFD (the Unicode standard's
// recommended substitution, so "\xE0\x80\xAF" is three and "\xF0\x9F\x92" at the end is one);
// decode_utf8_strict refuses it. The decoders are header-only, so build tools can use them
// without the library.
//
// The properties and case mappings (below the decoders) are ICU's, over the root locale: they
// never follow the process locale, so a Turkish "i" or any other locale rule never changes a
// comparison. They are defined in the library (unicode_text.cpp); ASCII is answered inline,
// with the same result ICU gives. Safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qiv {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

namespace utf8_detail {

struct Sequence {
  char32_t value = 0;       // meaningful only when well-formed
  std::size_t length = 0;   // of the well-formed sequence, or of the maximal ill-formed subpart
  bool well_formed = false;
};

// The sequence that starts at `pos` (< text.size()).
inline Sequence sequence_at(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t need = 0;
  char32_t value = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // below: overlong
    if (lead == 0xED) hi = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // below: overlong
    if (lead == 0xF4) hi = 0x8F;  // above: beyond U+10FFFF
  } else {
    return {0, 1, false};  // a continuation byte, C0, C1 or F5–FF
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (pos + k >= text.size()) return {0, k, false};
    unsigned char b = byte(pos + k);
    if (b < lo || b > hi) return {0, k, false};
    value = value << 6 | (b & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return {value, need + 1, true};
}

}  // namespace utf8_detail

// The character at `pos` (< text.size()), moving `pos` past it; an ill-formed subpart reads
// as U+FFFD and `pos` moves past that subpart.
inline char32_t decode_utf8(std::string_view text, std::size_t& pos) {
  utf8_detail::Sequence s = utf8_detail::sequence_at(text, pos);
  pos += s.length;
  return s.well_formed ? s.value : kReplacementCharacter;
}

// The character at `pos` (< text.size()), moving `pos` past it; none for an ill-formed
// sequence, with `pos` left where it was.
inline std::optional<char32_t> decode_utf8_strict(std::string_view text, std::size_t& pos) {
  utf8_detail::Sequence s = utf8_detail::sequence_at(text, pos);
  if (!s.well_formed) return std::nullopt;
  pos += s.length;
  return s.value;
}

namespace unicode_detail {
bool is_white_space_icu(char32_t c);
bool is_alphabetic_icu(char32_t c);
bool is_alphanumeric_icu(char32_t c);
}  // namespace unicode_detail

// The White_Space property (in ASCII: tab, line feed, vertical tab, form feed, carriage
// return and space).
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return unicode_detail::is_white_space_icu(c);
}

// The Alphabetic property (in ASCII: the letters).
inline bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return unicode_detail::is_alphabetic_icu(c);
}

// Alphabetic, or a number of general category Nd, Nl or No (in ASCII: letters and digits).
inline bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_alphabetic(c) || (c >= U'0' && c <= U'9');
  return unicode_detail::is_alphanumeric_icu(c);
}

// The full case mappings, where one character may become several ("ß" upper-cases to "SS",
// "İ" lower-cases to "i" and a combining dot) and a final capital sigma lower-cases to "ς".
// Ill-formed bytes come out as U+FFFD, as decode_utf8 reads them.
std::string to_upper_full(std::string_view text);
std::string to_lower_full(std::string_view text);

// `text` without the White_Space characters at both ends (a view into `text`).
std::string_view trim_white_space(std::string_view text);

// The number of characters as decode_utf8 reads them (an ill-formed subpart counts as one).
std::size_t count_chars(std::string_view text);

}  // namespace qiv
