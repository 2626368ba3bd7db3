// Every reader of UTF-8 text against one table of ill-formed (and boundary well-formed) byte
// sequences: the lossy text of the store database, its validity check, the file-name cleaning
// and the recovery code's reader. The lossy readers replace each maximal ill-formed subpart
// with one U+FFFD; the recovery code refuses any ill-formed input.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/core/common/file_names.h"
#include "libs/core/keys/recovery_code.h"
#include "libs/platform/utf8_lossy.h"

namespace qiv {
namespace {

// `n` replacement characters (U+FFFD).
std::string fffd(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "\xEF\xBF\xBD";
  return out;
}

struct Utf8Case {
  const char* what;
  std::string bytes;
  bool valid;
  std::string lossy;      // utf8_lossy
  std::string sanitized;  // sanitize_file_name with room to spare
};

const std::vector<Utf8Case>& utf8_cases() {
  static const std::vector<Utf8Case> cases = {
      {"stray continuation", "\x80", false, fffd(1), fffd(1)},
      {"stray last continuation", "\xBF", false, fffd(1), fffd(1)},
      {"two stray continuations", "\x80\xBF", false, fffd(2), fffd(2)},
      {"overlong '/' from C0", "\xC0\xAF", false, fffd(2), fffd(2)},
      {"overlong NUL", "\xC0\x80", false, fffd(2), fffd(2)},
      {"overlong from C1", "\xC1\xBF", false, fffd(2), fffd(2)},
      {"overlong '-'", "\xC0\xAD", false, fffd(2), fffd(2)},
      {"overlong '1'", "\xC0\xB1", false, fffd(2), fffd(2)},
      {"overlong three bytes", "\xE0\x80\xAF", false, fffd(3), fffd(3)},
      {"overlong space, three bytes", "\xE0\x80\xA0", false, fffd(3), fffd(3)},
      {"overlong U+07FF, three bytes", "\xE0\x9F\xBF", false, fffd(3), fffd(3)},
      {"overlong '-', four bytes", "\xF0\x80\x80\xAD", false, fffd(4), fffd(4)},
      {"overlong U+FFFF, four bytes", "\xF0\x8F\xBF\xBF", false, fffd(4), fffd(4)},
      {"surrogate D800", "\xED\xA0\x80", false, fffd(3), fffd(3)},
      {"surrogate DFFF", "\xED\xBF\xBF", false, fffd(3), fffd(3)},
      {"surrogate pair", "\xED\xA0\xBD\xED\xB2\x8A", false, fffd(6), fffd(6)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd(4), fffd(4)},
      {"lead F5", "\xF5\x80\x80\x80", false, fffd(4), fffd(4)},
      {"lead F7", "\xF7\xBF\xBF\xBF", false, fffd(4), fffd(4)},
      {"five-byte form", "\xF8\x88\x80\x80\x80", false, fffd(5), fffd(5)},
      {"lead FE", "\xFE", false, fffd(1), fffd(1)},
      {"lead FF", "\xFF", false, fffd(1), fffd(1)},
      {"truncated two bytes", "\xC3", false, fffd(1), fffd(1)},
      {"truncated three bytes", "\xE2\x82", false, fffd(1), fffd(1)},
      {"truncated after E0", "\xE0\xA0", false, fffd(1), fffd(1)},
      {"truncated four bytes", "\xF0\x9F\x92", false, fffd(1), fffd(1)},
      {"truncated U+10000", "\xF0\x90\x80", false, fffd(1), fffd(1)},
      {"truncated U+10FFFF", "\xF4\x8F\xBF", false, fffd(1), fffd(1)},
      {"lead before a whole character", "\xC3\xC3\xA9", false, fffd(1) + "\xC3\xA9", fffd(1) + "\xC3\xA9"},
      {"U+0080", "\xC2\x80", true, "\xC2\x80", "-"},
      {"U+07FF", "\xDF\xBF", true, "\xDF\xBF", "\xDF\xBF"},
      {"U+0800", "\xE0\xA0\x80", true, "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"U+D7FF", "\xED\x9F\xBF", true, "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"U+E000", "\xEE\x80\x80", true, "\xEE\x80\x80", "\xEE\x80\x80"},
      {"U+FFFD", fffd(1), true, fffd(1), fffd(1)},
      {"U+FFFF", "\xEF\xBF\xBF", true, "\xEF\xBF\xBF", "\xEF\xBF\xBF"},
      {"U+10000", "\xF0\x90\x80\x80", true, "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
  };
  return cases;
}

// Characters (scalar values) in well-formed text.
std::size_t count_characters(const std::string& text) {
  return std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
}

TEST(IllFormedUtf8, LossyTextReplacesEachMaximalSubpart) {
  for (const Utf8Case& c : utf8_cases()) {
    // In the middle of a text, and where the text ends.
    EXPECT_EQ(utf8_lossy("a" + c.bytes + "z"), "a" + c.lossy + "z") << c.what;
    EXPECT_EQ(utf8_lossy("a" + c.bytes), "a" + c.lossy) << c.what;
    EXPECT_EQ(is_valid_utf8("a" + c.bytes + "z"), c.valid) << c.what;
    EXPECT_EQ(is_valid_utf8("a" + c.bytes), c.valid) << c.what;
  }
}

TEST(IllFormedUtf8, FileNamesCountEachReplacementAsOneCharacter) {
  for (const Utf8Case& c : utf8_cases()) {
    EXPECT_EQ(sanitize_file_name("a" + c.bytes + "z", 150), "a" + c.sanitized + "z") << c.what;
    EXPECT_EQ(sanitize_file_name("a" + c.bytes, 150), "a" + c.sanitized) << c.what;
    // Room for "a" and the replaced sequence only: "z" is cut.
    std::size_t limit = 1 + count_characters(c.sanitized);
    EXPECT_EQ(sanitize_file_name("a" + c.bytes + "z", limit), "a" + c.sanitized) << c.what;
  }
}

TEST(IllFormedUtf8, RecoveryCodeRefusesEveryIllFormedSequence) {
  for (const Utf8Case& c : utf8_cases()) {
    if (c.valid) continue;
    // Between two groups, and in place of the last character.
    EXPECT_EQ(normalize_recovery_code("ABCD" + c.bytes + "EFGH-JKMN-PQRS-TVWX-YZ01"), std::nullopt) << c.what;
    EXPECT_EQ(normalize_recovery_code("ABCD-EFGH-JKMN-PQRS-TVWX-YZ0" + c.bytes), std::nullopt) << c.what;
  }
}

}  // namespace
}  // namespace qiv
