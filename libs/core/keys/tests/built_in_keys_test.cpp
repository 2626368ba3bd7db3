/*
 * Tests how the built-in key texts and the dashboard link are read. One table of key texts runs
 * through both key readers, which must agree on what is well formed and on the resulting bytes.
 * The link is only trimmed.
 */
#include "libs/core/keys/built_in_keys.h"

#include <gtest/gtest.h>

#include "libs/platform/hex_text.h"

namespace qiv {
namespace {

const std::string kHex = "7b4e909bbe7ffe44c465a220037d608ee35897d31ef972f07f74892cb0f73f13";
const std::string kHexUpper = "7B4E909BBE7FFE44C465A220037D608EE35897D31EF972F07F74892CB0F73F13";
const std::string kNbsp = "\xC2\xA0";

struct KeyCase {
  const char* label;
  std::string text;
  bool well_formed;
};

// Both maker keys are read by one rule; only what a malformed one leads to differs.
TEST(BuiltInKeys, SixtyFourHexDigitsAfterTrimmingMakeAKey) {
  // The last three cases are still 64 characters long, for example 2 + 62 for the 0x prefix, so a
  // length check alone would not refuse them.
  const KeyCase cases[] = {
      {"lower case", kHex, true},
      {"upper case", kHexUpper, true},
      {"a trailing line feed", kHex + "\n", true},
      {"blanks around, Unicode ones included", " \t" + kNbsp + kHex + "\r\n" + kNbsp, true},
      {"empty", "", false},
      {"blanks only", " \n", false},
      {"63 digits", kHex.substr(1), false},
      {"65 digits", kHex + "0", false},
      {"31 bytes", kHex.substr(2), false},
      {"33 bytes", kHex + "00", false},
      {"a g", "g" + kHex.substr(1), false},
      {"a blank inside", kHex.substr(0, 32) + " " + kHex.substr(33), false},
      {"a 0x prefix", "0x" + kHex.substr(2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto vendor = vendor_public_key(c.text);
    auto escrow = escrow_public_key(c.text);
    // ASSERT stops the test on a mismatch, before an empty result is dereferenced below.
    ASSERT_EQ(vendor.ok(), c.well_formed);
    ASSERT_EQ(escrow.has_value(), c.well_formed);
    if (c.well_formed) {
      // Upper-case input must also come back as kHex, since both spell the same bytes.
      EXPECT_EQ(hex_lower(vendor->data(), vendor->size()), kHex);
      EXPECT_EQ(*escrow, vendor.value());
    } else {
      EXPECT_EQ(vendor.error(), "QIV_VENDOR_PUBLIC_KEY must contain 64 hex characters");
    }
  }
}

TEST(BuiltInKeys, TheDashboardLinkIsTrimmedAndOtherwiseKept) {
  EXPECT_EQ(owner_dashboard_url("  https://owner.test/a?b=1\n"), "https://owner.test/a?b=1");
  EXPECT_EQ(owner_dashboard_url(kNbsp + "http://not-checked" + kNbsp), "http://not-checked");
  EXPECT_EQ(owner_dashboard_url(" \t"), "");
}

}  // namespace
}  // namespace qiv
