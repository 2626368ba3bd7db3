// Cutting a caller's text short for an error message, so that a refusal never repeats a whole
// argument or statement back (the value may be megabytes long). Any caller may use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qiv {

// How many characters of a value or statement an error text repeats.
inline constexpr std::size_t kEchoedChars = 200;

// `text` as it is when it holds at most `max_chars` characters; otherwise its first
// `max_chars` characters followed by "…". The cut never splits a UTF-8 sequence; a byte that
// is not part of a well-formed sequence counts as one character, so the result stays short
// whatever the bytes.
std::string utf8_prefix(std::string_view text, std::size_t max_chars = kEchoedChars);

}  // namespace qiv
