/*
 * Checks that sixteen bytes are written in order as hex, with hyphens after bytes 4, 6, 8 and 10.
 */
#include "libs/core/ids.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(Ids, UuidToStringIsTheLowerCaseHyphenatedForm) {
  std::array<std::uint8_t, 16> uuid{0x01, 0x8F, 0xAB, 0xCD, 0xEF, 0x00, 0x7A, 0xBC,
                                    0x8D, 0xEF, 0xFF, 0xFE, 0x10, 0x20, 0xA0, 0xB0};
  EXPECT_EQ(uuid_to_string(uuid), "018fabcd-ef00-7abc-8def-fffe1020a0b0");
}

}  // namespace
}  // namespace qiv
