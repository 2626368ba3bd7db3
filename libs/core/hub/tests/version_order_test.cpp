#include "libs/core/hub/version_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv {
namespace {

TEST(VersionOrder, NumbersNotTextDecide) {
  struct Case {
    std::string a;
    std::string b;
    bool less;
  };
  const std::vector<Case> cases = {
      {"0.2.3", "0.2.4", true},
      {"0.2.4", "0.2.3", false},
      {"0.2.9", "0.2.10", true},  // text order would say otherwise
      {"0.2.10", "0.2.9", false},
      {"0.2.4", "0.2.4", false},
      {"0.2.4", "0.2.4.0", true},  // a prefix is the lesser
      {"0.2.4.0", "0.2.4", false},
      {"1.0.0-2", "1.0.0+3", true},  // "-" and "+" cut like "."
      {"1.0.0-rc1", "1.0.0-0", false},  // a piece with a non-digit reads as 0: equal
      {"1.0.0-0", "1.0.0-rc1", false},
      {"1..2", "1.0.2", false},  // an empty piece reads as 0
      {"", "0", false},
      {"0", "", false},
      {"", "0.1", true},
      {"1.18446744073709551616", "1.1", true},  // too large for 64 bits: 0
      {"1.18446744073709551615", "1.18446744073709551614", false},
      {"1.18446744073709551614", "1.18446744073709551615", true},
      {"007.1", "7.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " < " + c.b);
    EXPECT_EQ(version_less_than(c.a, c.b), c.less);
  }
}

}  // namespace
}  // namespace qiv
