/*
 * Checks the decimal text of 64-bit integers at both limits and around zero.
 */
#include "libs/core/common/integer_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace qiv {
namespace {

TEST(IntegerText, I64ToStringGivesTheSignOnlyForNegatives) {
  // The minimum has no positive counterpart in 64 bits, so plain negation would overflow.
  EXPECT_EQ(i64_to_string(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(i64_to_string(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
  EXPECT_EQ(i64_to_string(0), "0");
  EXPECT_EQ(i64_to_string(-1), "-1");
}

}  // namespace
}  // namespace qiv
