#include "libs/platform/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

// `levels` arrays and objects opened alternately around a number, starting with an array.
std::string nested(std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    open += i % 2 == 0 ? "[" : "{\"k\":";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "1" + close;
}

TEST(JsonTextToValue, AcceptsOneValueWithinTheNestingLimit) {
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"126 levels", nested(126), true},
      {"127 levels", nested(127), true},
      {"128 levels", nested(128), false},
      {"70,000 levels", nested(70'000), false},
      {"70,000 arrays, never closed", std::string(70'000, '['), false},
      {"128 levels after a shallow sibling", "[[1]," + nested(127) + "]", false},
      {"127 levels twice side by side", "[" + nested(126) + "," + nested(126) + "]", true},
      {"a scalar", "3", true},
      {"white space around", " \t\r\n{\"a\":[1,2]} \n\t\r ", true},
      {"empty text", "", false},
      {"only white space", " \n ", false},
      {"trailing text", "{} x", false},
      {"a second value", "{}{}", false},
      {"NUL then text", std::string("{}\0junk", 7), false},
      {"a lone trailing NUL", std::string("{}\0", 3), false},
      {"NUL inside a string", std::string("[\"a\0b\"]", 7), false},
      {"unfinished", "{\"a\":", false},
  };
  for (const Case& c : cases) {
    auto value = json_text_to_value(c.text);
    EXPECT_EQ(value.has_value(), c.accepted) << c.name;
  }
}

TEST(JsonTextToValue, BuildsTheValueAsTheParserReadsIt) {
  auto value = json_text_to_value(R"( {"sql":"SELECT ?","params":[1,"x",null],"a":1,"a":2} )");
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["params"], nlohmann::json::parse(R"([1,"x",null])"));
  EXPECT_EQ((*value)["a"], 2);  // a repeated key: the last one counts

  auto deep = json_text_to_value(nested(127));
  ASSERT_TRUE(deep);
  const nlohmann::json* inner = &*deep;
  for (std::size_t level = 1; level < 127; ++level) inner = level % 2 == 1 ? &(*inner)[0] : &(*inner)["k"];
  EXPECT_EQ(*inner, nlohmann::json::array({1}));  // level 127
}

}  // namespace
TEST(JsonTextToValue, TakesOnlyWholeTexts) {
  struct Case {
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {R"({"a":[1,2]})", true},
      {"{\"a\":1} \t\r\n", true},
      {" \n[1]", true},
      {"null", true},
      {"[1,2,]", false},
      {R"({"a":1,})", false},
      {R"({"a":1} x)", false},
      {"{} {}", false},
      {"{}\f", false},                    // form feed is not JSON white space
      {std::string("{}\0junk", 7), false},  // the parser would stop at the NUL
      {std::string("{}\0", 3), false},
      {"", false},
      {"   ", false},
      {std::string(127, '[') + std::string(127, ']'), true},
      {std::string(128, '[') + std::string(128, ']'), false},  // deeper than the nesting limit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_text_to_value(c.text).has_value(), c.parses) << c.text;
  }
  EXPECT_EQ(json_text_to_value("{\"a\":[1,2]}\n").value()["a"][1], 2);
}

}  // namespace qiv
