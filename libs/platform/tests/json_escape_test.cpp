/*
 * Compares the JSON string writer with nlohmann's own dump of the same text, and checks the ASCII
 * test with a single high byte at each of 17 offsets.
 */
#include "libs/platform/json_escape.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace qiv {
namespace {

TEST(JsonEscape, QuotesEveryTextAsTheLibraryDumpsIt) {
  std::string every_ascii_byte;
  for (int b = 0; b < 0x80; ++b) every_ascii_byte += static_cast<char>(b);
  for (const std::string& text : {std::string(), every_ascii_byte, std::string("plain words"),
                                  std::string("é € 😀 \"quoted\" back\\slash\nline"), std::string(1, '\0')}) {
    // The prefix shows that quoting appends to the string and keeps what it already holds.
    std::string out = "prefix:";
    append_json_quoted(out, text);
    EXPECT_EQ(out, "prefix:" + nlohmann::json(text).dump()) << text;
  }
}

TEST(JsonEscape, TellsAsciiFromTextWithHighBytesAtAnyOffset) {
  EXPECT_TRUE(is_ascii(""));
  EXPECT_TRUE(is_ascii(std::string(17, 'a')));
  for (std::size_t at = 0; at < 17; ++at) {
    std::string text(17, 'a');
    text[at] = static_cast<char>(0x80);
    EXPECT_FALSE(is_ascii(text)) << at;
  }
}

}  // namespace
}  // namespace qiv
