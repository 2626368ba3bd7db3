#include "libs/platform/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>

namespace qiv {

namespace unicode_detail {

bool is_white_space_icu(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alphabetic_icu(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

bool is_alphanumeric_icu(char32_t c) {
  if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
  const std::int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace unicode_detail

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ICU works on UTF-16; the text is read with decode_utf8, so ill-formed bytes become U+FFFD.
std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = decode_utf8(text, pos);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// ICU's mappings of well-formed UTF-16 are well-formed; a lone surrogate would still come out
// as U+FFFD rather than as bytes no UTF-8 reader accepts.
std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacementCharacter;
    }
    append_utf8(out, c);
  }
  return out;
}

using IcuCaseMapping = int32_t (*)(UChar* dest, int32_t capacity, const UChar* src, int32_t length,
                                   const char* locale, UErrorCode* status);

std::string map_case(std::string_view text, IcuCaseMapping mapping) {
  const std::u16string source = to_utf16(text);
  if (source.empty()) return {};
  const auto length = static_cast<int32_t>(source.size());
  // A full mapping turns one unit into at most three, so one call is nearly always enough.
  std::u16string out(source.size() * 3, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: the mapping never depends on the process locale.
  int32_t mapped = mapping(out.data(), static_cast<int32_t>(out.size()), source.data(), length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(mapped));
    status = U_ZERO_ERROR;
    mapped = mapping(out.data(), mapped, source.data(), length, "", &status);
  }
  if (U_FAILURE(status)) return to_utf8(source);
  out.resize(static_cast<std::size_t>(mapped));
  return to_utf8(out);
}

}  // namespace

std::string to_upper_full(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  return map_case(text, u_strToUpper);
}

std::string to_lower_full(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return map_case(text, u_strToLower);
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!is_white_space(decode_utf8(text, pos))) {
      begin = at;
      break;
    }
  }
  if (begin == text.size()) return text.substr(begin);
  // An ASCII byte is always a character of its own (no ill-formed subpart takes one), so an
  // ASCII tail is trimmed byte by byte; only a text ending in other characters is read from
  // its first non-white character on, a long line thus costing no more than its ends.
  std::size_t end = text.size();
  while (end > begin && static_cast<unsigned char>(text[end - 1]) < 0x80 && is_white_space(text[end - 1])) --end;
  if (static_cast<unsigned char>(text[end - 1]) >= 0x80) {
    std::size_t last = begin;
    for (std::size_t pos = begin; pos < end;) {
      if (!is_white_space(decode_utf8(text, pos))) last = pos;
    }
    end = last;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) decode_utf8(text, pos);
  return count;
}

}  // namespace qiv
