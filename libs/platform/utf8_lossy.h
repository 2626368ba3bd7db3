// Reading bytes as UTF-8 text the forgiving way: every maximal ill-formed subsequence
// becomes one U+FFFD, as the Unicode standard recommends (decode_utf8's rule, in
// libs/platform/unicode_text.h). Used where database text or a path must become JSON or a URI
// and may hold bytes that are not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace qiv {

std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace qiv
