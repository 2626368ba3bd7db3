/*
 * Checks the text form of UUIDs and the layout of version 7 ones, with fixed time and random bytes
 * where the result must be exact.
 */
#include "libs/core/common/ids.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(Ids, UuidToStringIsTheLowerCaseHyphenatedForm) {
  std::array<std::uint8_t, 16> uuid{0x01, 0x8F, 0xAB, 0xCD, 0xEF, 0x00, 0x7A, 0xBC,
                                    0x8D, 0xEF, 0xFF, 0xFE, 0x10, 0x20, 0xA0, 0xB0};
  EXPECT_EQ(uuid_to_string(uuid), "018fabcd-ef00-7abc-8def-fffe1020a0b0");
}

// With all random bits set, the fixed ones stand out: 7 for the version, and b where the variant
// turns f into binary 1011. A negative time counts as zero.
TEST(Ids, UuidV7CarriesTheMillisecondsVersionAndVariant) {
  std::array<std::uint8_t, 16> ones{};
  ones.fill(0xFF);
  EXPECT_EQ(uuid_to_string(uuid_v7(0x018FABCDEF01, ones)), "018fabcd-ef01-7fff-bfff-ffffffffffff");
  EXPECT_EQ(uuid_to_string(uuid_v7(-5, {})), "00000000-0000-7000-8000-000000000000");

  auto made = new_uuid_v7();
  ASSERT_TRUE(made.ok());
  EXPECT_NE(made.value(), new_uuid_v7().value());
  // Index 14 is the version digit, after 8 + 1 + 4 + 1 characters.
  EXPECT_EQ(made.value()[14], '7');
}

}  // namespace
}  // namespace qiv
