/*
 * Checks that the limit counts characters rather than bytes, and that the ellipsis appears only
 * when something was cut off.
 */
#include "libs/platform/utf8_prefix.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(Utf8Prefix, CutsLongTextOnACharacterBoundary) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string name;
    std::string text;
    std::size_t max;
    std::string expected;
  };
  // Lone continuation bytes count one each, so ten of them are cut at three. In the last case the
  // lead byte and the continuation after it count as one, making three characters with a and b, so
  // nothing is cut.
  const Case cases[] = {
      {"short", "SELECT 1", 200, "SELECT 1"},
      {"exactly the limit", std::string(200, 'a'), 200, std::string(200, 'a')},
      {"one over", std::string(201, 'a'), 200, std::string(200, 'a') + ellipsis},
      {"empty", "", 200, ""},
      {"two-byte letters", "\u00e9\u00e9\u00e9", 2, "\u00e9\u00e9" + ellipsis},
      {"three-byte letters", "\u0634\u0641\u0627\u0621x", 4, "\u0634\u0641\u0627\u0621" + ellipsis},
      {"four-byte letters", "\U0001F600\U0001F600", 1, "\U0001F600" + ellipsis},
      {"not UTF-8: continuation bytes", std::string(10, '\x80'), 3, std::string(3, '\x80') + ellipsis},
      {"a lead byte cut off at the end", "ab\xE2\x82", 3, "ab\xE2\x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_prefix(c.text, c.max), c.expected) << c.name;
}

TEST(Utf8Prefix, StaysShortForMegabytes) {
  // size() counts bytes: 200 one-byte letters plus the three bytes of the ellipsis give 203.
  EXPECT_EQ(utf8_prefix(std::string(10 << 20, 'x')).size(), kEchoedChars + std::string("\u2026").size());
}

}  // namespace
}  // namespace qiv
