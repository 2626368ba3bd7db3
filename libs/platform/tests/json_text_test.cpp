/*
 * Tests the readers that turn JSON text into values, into ordered values or into a stream of
 * events, and the function that finds the line and column where a value ends. The lenient reader
 * keeps the last of repeated keys and gives an empty result on failure; the strict ones refuse a
 * repeat and say what was wrong and where. One table of texts runs through all three strict
 * readers, so their error words have to stay the same. An event log written as plain text lets a
 * whole sequence of events be compared as one string.
 */
#include "libs/platform/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

// `levels` arrays and objects opened alternately around a number, starting with an array.
std::string nested(std::size_t levels) {
  std::string open, close;
  // Even steps open an array, odd ones an object with the key k. Closers go in at the front, so
  // the container opened last is closed first: nested(3) gives [{"k":[1]}], and nested(0) is just
  // 1.
  for (std::size_t i = 0; i < levels; ++i) {
    open += i % 2 == 0 ? "[" : "{\"k\":";
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "1" + close;
}

// Writes each event down, compactly, so a test can compare the order they came in.
class EventLog final : public JsonTextEvents {
 public:
  void null() override { log += "null "; }
  void boolean(bool v) override { log += v ? "true " : "false "; }
  // The letters i, u and f record which of the three number events came, so a 1 handed on as
  // signed and a 1 handed on as unsigned leave different logs.
  void number_integer(std::int64_t v) override { log += "i" + std::to_string(v) + " "; }
  void number_unsigned(std::uint64_t v) override { log += "u" + std::to_string(v) + " "; }
  // std::to_string writes a double with six decimals, so 2.5 is logged as f2.500000.
  void number_float(double v) override { log += "f" + std::to_string(v) + " "; }
  void string(std::string& v) override { log += "'" + v + "' "; }
  void start_object() override { log += "{ "; }
  void key(std::string& name) override { log += name + ": "; }
  void end_object() override { log += "} "; }
  void start_array() override { log += "[ "; }
  void end_array() override { log += "] "; }
  // Only ever appended to, so a test needs a new object for each text whose events it compares.
  std::string log;
};

TEST(JsonTextToValue, AcceptsOneValueWithinTheNestingLimit) {
  struct Case {
    std::string name;
    std::string text;
    bool accepted;
  };
  // The limit counts containers open at the same time, not their total. Two siblings of 126 levels
  // inside one array reach 127 and pass, while 127 levels inside an array reach 128 and fail, even
  // after a shallow sibling.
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
  // The text holds a repeated key and white space at both ends, which this reader accepts; the
  // nested array must still come out as the library parses it.
  EXPECT_EQ((*value)["params"], nlohmann::json::parse(R"([1,"x",null])"));
  EXPECT_EQ((*value)["a"], 2);  // a repeated key: the last one counts

  auto deep = json_text_to_value(nested(127));
  ASSERT_TRUE(deep);
  const nlohmann::json* inner = &*deep;
  // Level 1 is an array and level 2 an object, so odd levels are entered by index 0 and even ones
  // by the key k. After 126 steps the pointer stands on the innermost array, the one around the
  // number.
  for (std::size_t level = 1; level < 127; ++level) inner = level % 2 == 1 ? &(*inner)[0] : &(*inner)["k"];
  EXPECT_EQ(*inner, nlohmann::json::array({1}));  // level 127
}

}  // namespace
TEST(JsonTextToValue, TakesOnlyWholeTexts) {
  struct Case {
    std::string text;
    bool parses;
  };
  // Texts with a NUL are built with an explicit length. From a plain literal std::string would
  // stop at the NUL, and the case would test only {}.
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

namespace qiv {
namespace {

TEST(JsonTextToValueStrict, ReadsPlainValuesAsTheParserDoes) {
  // No text here repeats a key within one object, since there the strict reader refuses what the
  // lenient one takes. "[1,2] x" is the case both must refuse.
  for (const char* text : {"3", "-0", "[1,2] x", "\"x\"", "null", " \r\n\t[1,\"ü\",{\"a\":null}] \n", "{}", "[]",
                           R"([{"a":1},{"a":2}])", R"({"a":{"a":{"a":1}}})"}) {
    auto strict = json_text_to_value_strict(text, kJsonNestingLimit);
    auto lenient = json_text_to_value(text);
    // When the two disagree the test ends here, so the lenient result is not dereferenced below
    // while it is empty.
    ASSERT_EQ(strict.ok(), lenient.has_value()) << text;
    if (strict.ok()) {
      EXPECT_EQ(strict.value(), *lenient) << text;
    }
  }
}

TEST(JsonTextToValueStrict, SaysWhatItRefusedAndWhere) {
  struct Case {
    std::string text;
    std::size_t max_depth;
    // Empty when the text must be accepted.
    std::string description;
  };
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  // Lines and columns count from 1, and a column is a character, not a byte: in {"ü":1,"ü":2} the
  // second key closes at column 10, though its quote is the twelfth byte. A repeated key is placed
  // at its closing quote, a level too deep at its opening bracket, and a number out of range at
  // the character that ends it, so [1e400] gives column 7.
  const Case cases[] = {
      {"{\"sql\":\"a\",\n \"sql\":\"b\"}", 127, "duplicate key 'sql' at line 2 column 6"},
      {R"({"a":[{"b":{"c":1,"c":2}}]})", 127, "duplicate key 'c' at line 1 column 21"},
      {"{\"ü\":1,\"ü\":2}", 127, "duplicate key 'ü' at line 1 column 10"},
      {"{\"a\\nb\":1,\"a\\nb\":2}", 127, "duplicate key 'a\\nb' at line 1 column 16"},
      {deep, 127, "arrays and objects nest deeper than 127 levels at line 1 column 128"},
      {"[[[1]]]", 3, ""},
      {"[[{\"k\":1}]]", 3, ""},
      {"[[[[1]]]]", 3, "arrays and objects nest deeper than 3 levels at line 1 column 4"},
      {"[1,\n[[{}]]]", 3, "arrays and objects nest deeper than 3 levels at line 2 column 3"},
      {"7", 0, ""},
      {"[]", 0, "arrays and objects nest deeper than 0 levels at line 1 column 1"},
      {"{} x", 127, "syntax error while parsing value - invalid literal; expected end of input at line 1 column 4"},
      {"{}\n{}", 127, "syntax error while parsing value - unexpected '{'; expected end of input at line 2 column 1"},
      {"", 127, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 1"},
      {" \n ", 127, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 2 column 1"},
      {std::string("{}\0", 3), 127, "a NUL byte in the text at line 1 column 3"},
      {std::string("[\"a\0b\"]", 7), 127, "a NUL byte in the text at line 1 column 4"},
      {"[\"a\xFF\"]", 127, "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 4"},
      {"[\"\xED\xA0\x80\"]", 127, "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 3"},
      {"[1,\xC3\xA9]", 127, "syntax error while parsing value - invalid literal at line 1 column 4"},
      {"[1e400]", 127, "a number out of range at line 1 column 7"},
  };
  for (const Case& c : cases) {
    // The three readers get the same text and limit and must return the same words, so a change to
    // a message has to reach all of them.
    auto value = json_text_to_value_strict(c.text, c.max_depth);
    auto ordered = json_text_to_ordered_value_strict(c.text, c.max_depth);
    // Needed only to make the call; the events collected before a refusal are not compared here.
    EventLog events;
    auto read = json_text_read_strict(c.text, c.max_depth, events);
    if (c.description.empty()) {
      EXPECT_TRUE(value.ok()) << c.text << ": " << value.error();
      EXPECT_TRUE(ordered.ok()) << c.text << ": " << ordered.error();
      EXPECT_TRUE(read.ok()) << c.text << ": " << read.error();
    } else {
      ASSERT_FALSE(value.ok()) << c.text;
      EXPECT_EQ(value.error(), c.description) << c.text;
      ASSERT_FALSE(ordered.ok()) << c.text;
      EXPECT_EQ(ordered.error(), c.description) << c.text;
      ASSERT_FALSE(read.ok()) << c.text;
      EXPECT_EQ(read.error(), c.description) << c.text;
    }
  }
}

TEST(JsonTextReadStrict, HandsOnEveryEventInTheTextsOrder) {
  EventLog events;
  auto read = json_text_read_strict(R"( {"z":[1,-2,2.5,"s",null,true,{}],"a":{"k":[]}} )", kJsonNestingLimit, events);
  ASSERT_TRUE(read.ok()) << read.error();
  // A number without a sign arrives as unsigned and a negative one as signed, hence u1 and i-2.
  // The key z stays ahead of a, which shows that nothing is sorted on the way.
  EXPECT_EQ(events.log, "{ z: [ u1 i-2 f2.500000 's' null true { } ] a: { k: [ ] } } ");
  // A repeat in one object is refused; the same key in two objects is not.
  EventLog apart;
  EXPECT_TRUE(json_text_read_strict(R"([{"a":1},{"a":2},{"b":{"a":3}}])", kJsonNestingLimit, apart).ok());

  // Small and large objects, one after another and one in another: a repeat is refused
  // wherever it stands, with the value reader's words.
  auto object = [](int keys, int repeated) {
    std::string text = "{";
    for (int i = 0; i < keys; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    if (repeated >= 0) text += "\"k" + std::to_string(repeated) + "\":0,";
    // Each member leaves a comma behind it, and the closing brace replaces the last one: object(3,
    // 0) gives {"k0":0,"k1":1,"k2":2,"k0":0}. At least one member is needed, or the brace would
    // overwrite the opening one.
    text.back() = '}';
    return text;
  };
  for (int keys : {3, 16, 17, 40}) {
    // -1 builds an object without a repeat, 0 repeats the first key at the far end, and keys - 1
    // repeats the last key right after its first use.
    for (int repeated : {-1, 0, keys - 1}) {
      // The object stands alone, then after one of 40 keys, then beside a sibling with the same
      // keys. The names overlap, so keys remembered from an earlier object would show up as false
      // repeats.
      for (const std::string& text : {object(keys, repeated), "[" + object(40, -1) + "," + object(keys, repeated) + "]",
                                      "{\"x\":" + object(keys, -1) + ",\"y\":" + object(keys, repeated) + "}"}) {
        EventLog events;
        auto read = json_text_read_strict(text, kJsonNestingLimit, events);
        auto value = json_text_to_value_strict(text, kJsonNestingLimit);
        ASSERT_EQ(read.ok(), repeated < 0) << text;
        ASSERT_EQ(value.ok(), repeated < 0) << text;
        if (!read.ok()) {
          EXPECT_EQ(read.error(), value.error()) << text;
        }
      }
    }
  }
}

TEST(JsonTextToOrderedValueStrict, KeepsEveryObjectsMembersInTheTextsOrder) {
  const std::string text = R"({"z":1,"a":{"y":[{"c":1,"b":2}],"x":null},"m":"t"})";
  auto ordered = json_text_to_ordered_value_strict(text, kJsonNestingLimit);
  ASSERT_TRUE(ordered.ok()) << ordered.error();
  // The dump writes members in the order they are held, so equality proves the order at every
  // depth. The text has no white space because the compact dump adds none.
  EXPECT_EQ(ordered.value().dump(), text);
  // Conversion to the ordinary type gives up the text's order, so this compares content alone with
  // the other strict reader.
  EXPECT_EQ(nlohmann::json(ordered.value()), json_text_to_value_strict(text, kJsonNestingLimit).value());
}

TEST(JsonTextToValueStrict, NeverEchoesALongToken) {
  // An unterminated string of a megabyte: the parser's own message would repeat all of it.
  std::string text = "[\"" + std::string(1 << 20, 'a');
  auto value = json_text_to_value_strict(text, kJsonNestingLimit);
  ASSERT_FALSE(value.ok());
  // The printed message is cut to 300 bytes too, so a failure here does not flood the output with
  // the megabyte.
  EXPECT_LT(value.error().size(), 200u) << value.error().substr(0, 300);
  // This is the column of the last letter: the bracket and the quote take two, and 1 << 20 letters
  // take 1,048,576 more.
  EXPECT_TRUE(value.error().ends_with("at line 1 column 1048578")) << value.error().substr(0, 300);
}

TEST(JsonTextWhere, PointsAtTheEndOfTheValueOnThePath) {
  const std::string text =
      "{\"requestId\":\"r1\",\n"
      " \"steps\":[{\"sql\":\"a\",\"expectChanges\":1.0},\n"
      "          {\"sql\":7, \"params\":null}],\n"
      " \"n\":12}";
  using P = std::vector<JsonPathStep>;
  struct Case {
    P path;
    std::string where;
  };
  const Case cases[] = {
      {P{}, " at line 4 column 8"},
      {P{"requestId"}, " at line 1 column 17"},
      {P{"steps"}, " at line 3 column 35"},
      {P{"steps", std::size_t{0}}, " at line 2 column 41"},
      {P{"steps", std::size_t{0}, "expectChanges"}, " at line 2 column 40"},  // not the "}" after it
      {P{"steps", std::size_t{1}, "sql"}, " at line 3 column 18"},
      {P{"steps", std::size_t{1}, "params"}, " at line 3 column 33"},
      {P{"n"}, " at line 4 column 7"},
      {P{"steps", std::size_t{2}}, " at line 4 column 8"},  // no such value: the end of the text
      {P{"absent"}, " at line 4 column 8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_text_where(text, c.path), c.where) << c.where;
  }
  EXPECT_EQ(json_text_where("12", P{}), " at line 1 column 2");
}

}  // namespace
}  // namespace qiv
