/*
 * Both functions step through the bytes with the strict decoder; one replaces what it refuses, the
 * other stops there.
 */
#include "libs/platform/utf8_lossy.h"

#include "libs/platform/unicode_text.h"

namespace qiv {

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t start = pos;
    if (decode_utf8_strict(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      // The refusal left pos unmoved, so without this call the loop would never end.
      decode_utf8(bytes, pos);  // past the ill-formed subpart
      out.append(kReplacement);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (!decode_utf8_strict(bytes, pos)) return false;
  }
  // Empty input gets here too and counts as valid.
  return true;
}

}  // namespace qiv
