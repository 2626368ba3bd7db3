/*
 * Holds the fast validity check of JSON text to the answers of the strict parser. A table gives
 * each text two expectations: whether it is valid, and whether the quick pass settles it alone.
 * The first is compared with the parser itself before the checker is tested against it. The later
 * tests generate their texts: a large record with cut forms of it, and arrays nested 200,000 deep.
 */
#include "libs/platform/json_text_check.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "libs/platform/json_text.h"

namespace qiv {
namespace {

// Gives the reference answer: the strict reader runs over the text with handlers that do nothing,
// so only its success or failure counts. A refusal comes back in the returned result, not as an
// event, which is why the handlers need no state.
bool parser_reads(std::string_view text, std::size_t max_depth) {
  class NoEvents final : public JsonTextEvents {
    void null() override {}
    void boolean(bool) override {}
    void number_integer(std::int64_t) override {}
    void number_unsigned(std::uint64_t) override {}
    void number_float(double) override {}
    void string(std::string&) override {}
    void start_object() override {}
    void key(std::string&) override {}
    void end_object() override {}
    void start_array() override {}
    void end_array() override {}
  } events;
  return json_text_read_strict(text, max_depth, events).ok();
}

// Every text gets the parser's answer; the quick pass vouches only for those marked, and never
// for a text the parser refuses.
TEST(JsonTextValidStrict, AnswersAsTheParserReads) {
  struct Case {
    std::string name;
    std::string text;
    bool valid;
    // False does not mean invalid. For 19 digits or an escaped key the quick pass gives up on a
    // valid text, and the full check must still answer true.
    bool quick;  // settled without the parser
  };
  // Four arrays around a number just fit the limit of 4 passed below; five exceed it by one.
  const std::string deep_ok = std::string(4, '[') + "1" + std::string(4, ']');
  const std::string deep_over = std::string(5, '[') + "1" + std::string(5, ']');
  const Case cases[] = {
      {"compact object", R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", true, true},
      {"white space around and inside", " \t\n{ \"a\" : [ 1 , -2 ] }\r\n ", true, true},
      {"scalars alone", "-0", true, true},
      {"empty containers", R"({"a":{},"b":[],"c":[{}]})", true, true},
      {"short escapes", R"({"a":"q\"\\\/\b\f\n\r\t"})", true, true},
      {"UTF-8 of every length", "[\"\xC3\xA9\xE0\xA4\x85\xED\x9F\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"]", true, true},
      {"the same key in sibling objects", R"([{"a":1},{"a":2}])", true, true},
      {"a key again after its object closed", R"({"a":{"b":1},"b":2})", true, true},
      {"18 digits", "[999999999999999999,-999999999999999999]", true, true},
      {"at the nesting limit", deep_ok, true, true},
      {"a repeated key", R"({"a":1,"a":2})", false, false},
      {"a repeated key, nested", R"({"x":[{"a":1,"b":2,"a":3}]})", false, false},
      {"a repeated key once unescaped", R"({"a/":1,"a\/":2})", false, false},
      {"an escaped key alone", R"({"a\/":1})", true, false},
      {"over the nesting limit", deep_over, false, false},
      {"a fraction", "[1.5]", true, false},
      {"an exponent", "[1e5]", true, false},
      {"a number out of range", "[1e400]", false, false},
      {"19 digits", "[1234567890123456789]", true, false},
      {"a \\u escape", R"(["\u00e9"])", true, false},
      {"a lone surrogate escape", R"(["\ud800"])", false, false},
      {"a leading zero", "[01]", false, false},
      {"a bare minus", "[-]", false, false},
      {"a trailing comma", "[1,]", false, false},
      {"a trailing comma in an object", R"({"a":1,})", false, false},
      {"a leading comma", "[,1]", false, false},
      {"a missing colon", R"({"a" 1})", false, false},
      {"a key that is no string", "{1:2}", false, false},
      {"two values", "[1] [2]", false, false},
      {"a word run on", "[truex]", false, false},
      {"an unclosed array", "[1,2", false, false},
      {"an unclosed string", "[\"ab", false, false},
      {"a mismatched close", R"({"a":1])", false, false},
      {"a control character in a string", std::string("[\"a\tb\"]"), false, false},
      {"a NUL byte", std::string("[1]\0", 4), false, false},
      {"an overlong form", "[\"\xC0\xAF\"]", false, false},
      {"a surrogate in UTF-8", "[\"\xED\xA0\x80\"]", false, false},
      {"above U+10FFFF", "[\"\xF4\x90\x80\x80\"]", false, false},
      {"a cut sequence", "[\"\xE2\x82\"]", false, false},
      {"a byte order mark", "\xEF\xBB\xBF[1]", parser_reads("\xEF\xBB\xBF[1]", 4), false},
      {"nothing", "", false, false},
      {"white space only", "  ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This one stops the test at the first mismatch, because the checks below would otherwise be
    // measured against a wrong expectation.
    ASSERT_EQ(parser_reads(c.text, 4), c.valid) << "the table's answer is not the parser's";
    EXPECT_EQ(json_text_valid_strict(c.text, 4), c.valid);
    EXPECT_EQ(json_text_detail::quick_text_valid(c.text, 4), c.quick);
  }
}

TEST(JsonTextValidStrict, SettlesAWrittenRecordInOnePass) {
  // A record as the program writes one: compact, keys sorted, hundreds of kilobytes.
  nlohmann::json lines = nlohmann::json::array();
  // The same keys come back in each of the 1000 sibling objects, which is allowed; only the ids,
  // names and amounts change with i.
  for (int i = 0; i < 1000; ++i) {
    lines.push_back({{"id", "line-" + std::to_string(i)},
                     {"qtyBase", 10 + i},
                     {"snapshot", {{"productName", "Paracetamol \xD8\xB4 " + std::to_string(i)},
                                   {"units", {{{"factor", 1}, {"name", "tablet"}}, {{"factor", 10}, {"name", "strip"}}}},
                                   {"masterId", nullptr},
                                   {"note", "a \"quoted\"\nline"}}},
                     {"unitCostBase", -29'750'000}});
  }
  const std::string text = nlohmann::json{{"id", "t"}, {"lines", lines}, {"totalCost", 123'456'789}}.dump();
  EXPECT_TRUE(json_text_detail::quick_text_valid(text, kJsonNestingLimit));
  EXPECT_TRUE(json_text_valid_strict(text, kJsonNestingLimit));
  // Cut anywhere inside, it is refused as the parser refuses it.
  for (std::size_t cut : {text.size() - 1, text.size() / 2, std::size_t{1}}) {
    // size - 1 drops just the final brace, size / 2 ends inside the lines, and 1 leaves a lone
    // "{". The outer object is never closed in these, so none can be valid.
    EXPECT_FALSE(json_text_valid_strict(text.substr(0, cut), kJsonNestingLimit)) << cut;
  }
}

TEST(JsonTextValidStrict, WalksDeepTextsWithoutRecursion) {
  // Far deeper than any limit a caller uses: the quick pass walks it without a stack frame per
  // level, and the parser's own limit check refuses it.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  // The limit equals the depth, so the quick pass has to go all the way down and back up before it
  // can answer.
  EXPECT_TRUE(json_text_detail::quick_text_valid(deep, 200'000));
  EXPECT_FALSE(json_text_valid_strict(deep, kJsonNestingLimit));
}

}  // namespace
}  // namespace qiv
