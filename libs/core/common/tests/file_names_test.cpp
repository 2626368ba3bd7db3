/*
 * Checks that a proposed file name is made usable: reserved and control characters become hyphens,
 * malformed UTF-8 becomes U+FFFD, and the length is cut by characters.
 */
#include "libs/core/common/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

TEST(SanitizeFileName, ReplacesReservedAndControlCharacters) {
  struct Case {
    std::string name;
    std::size_t limit;
    std::string expected;
  };
  // Some literals are split because a hex escape takes in all hex digits after it: "\x7fc1" would
  // be read as one escape. A two-byte letter past the limit of 150 is dropped whole.
  const Case cases[] = {
      {"sales:june.xlsx", 150, "sales-june.xlsx"},
      {"a<b>c:d\"e/f\\g|h?i*j", 150, "a-b-c-d-e-f-g-h-i-j"},
      {"tab\there", 150, "tab-here"},
      {std::string("nul\0x", 5), 150, "nul-x"},
      {"del\x7f" "c1\xc2\x80" "c1end\xc2\x9f" "after\xc2\xa0", 150, "del-c1-c1end-after\xc2\xa0"},
      {"Caf\xc3\xa9 \xd8\xa7\xd8\xb1\xd8\xaf\xd9\x88 \xf0\x9f\x92\x8a.pdf", 150,
       "Caf\xc3\xa9 \xd8\xa7\xd8\xb1\xd8\xaf\xd9\x88 \xf0\x9f\x92\x8a.pdf"},
      {std::string(200, 'x'), 150, std::string(150, 'x')},
      {std::string(150, 'y') + "\xc3\xa9", 150, std::string(150, 'y')},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},  // characters, not bytes
      {"bad\xff", 150, "bad\xef\xbf\xbd"},
      {"", 150, ""},
      {"abc", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sanitize_file_name(c.name, c.limit), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace qiv
