/*
 * Cleans a proposed file name one decoded character at a time, so the limit never cuts a UTF-8
 * sequence in half.
 */
#include "libs/core/common/file_names.h"

#include "libs/platform/unicode_text.h"

namespace qiv {

std::string sanitize_file_name(std::string_view name, std::size_t limit) {
  static constexpr std::string_view kReserved = "<>:\"/\\|?*";
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < name.size() && kept < limit; ++kept) {
    std::size_t start = i;
    char32_t cp = decode_utf8(name, i);
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    // The range test must precede the narrowing cast: U+012F would otherwise shrink to 0x2F and
    // pass for "/".
    bool reserved = cp < 0x80 && kReserved.find(static_cast<char>(cp)) != std::string_view::npos;
    if (control || reserved) {
      out += '-';
    } else if (cp == kReplacementCharacter) {
      out.append(kReplacement);  // an ill-formed sequence, or U+FFFD itself
    } else {
      // Copies the character's original bytes, so the result may hold more bytes than limit.
      out.append(name, start, i - start);
    }
  }
  return out;
}

}  // namespace qiv
