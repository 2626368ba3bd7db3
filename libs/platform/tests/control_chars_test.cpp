#include "libs/platform/control_chars.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

TEST(EscapeControlChars, EveryControlBecomesAVisibleEscapeAndNothingElseChanges) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text, stays", "plain text, stays"},
      {"one\ntwo", "one\\ntwo"},
      {"over\rwritten", "over\\rwritten"},
      {"a\tb", "a\\tb"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"\x01\x1b[31m\x1f", "\\u0001\\u001B[31m\\u001F"},
      {"del\x7f", "del\\u007F"},
      // The C1 controls and the separators that viewers may show as line breaks; the
      // no-break space and the zero-width space are no controls.
      {"a\u0085b\u2028c\u2029d", "a\\u0085b\\u2028c\\u2029d"},
      {"\u0080\u009b[31m\u009f\u00a0\u200b", "\\u0080\\u009B[31m\\u009F\u00a0\u200b"},
      // The first printable byte, a backslash already in the text and other UTF-8 pass as they
      // are; so does an ill-formed byte, even the one that is next line's second byte.
      {" \\n \u00e9\u20ac\U0001F600 \u06a9\u0627\u0644\u0645", " \\n \u00e9\u20ac\U0001F600 \u06a9\u0627\u0644\u0645"},
      {"bad \xFF\xC2 \x85 \xE2\x80 bytes", "bad \xFF\xC2 \x85 \xE2\x80 bytes"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_control_chars(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qiv
