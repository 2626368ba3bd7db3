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
      // The first printable byte, a backslash already in the text, and UTF-8 (a C1 control's
      // bytes included) pass as they are.
      {" \\n \u00e9\u20ac\U0001F600\u0085", " \\n \u00e9\u20ac\U0001F600\u0085"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_control_chars(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace qiv
