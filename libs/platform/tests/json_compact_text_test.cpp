/*
 * Checks the compact JSON writer against the JSON library itself: each text is read once as events
 * into JsonCompactText and once as an ordered value, and the value's dump is the expected output.
 * Further tests look up the outermost members by name and compare append_json_dump with dump.
 */
#include "libs/platform/json_compact_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/platform/json_dump.h"

namespace qiv {
namespace {

using Kind = nlohmann::json::value_t;

// The text written from the reader's events, which must be what the value reader's value dumps.
std::string compact(std::string_view text, JsonCompactText& out) {
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The caller's
  // writer stays filled, so its members can be examined afterwards.
  auto read = json_text_read_strict(text, kJsonNestingLimit, out);
  EXPECT_TRUE(read.ok()) << text;
  return out.text();
}

TEST(JsonCompactText, WritesTheBytesTheLibraryDumpsForTheValueRead) {
  // The large integers stand at type limits: 18446744073709551615 is the largest unsigned 64-bit
  // value and the next one is read as a float, while 9223372036854775808 is just past the signed
  // range.
  const std::vector<std::string> texts = {
      "null", "true", "false", "0", "-0", "-17", "18446744073709551615", "18446744073709551616", "9223372036854775808",
      "1.50", "1e2", "-1E-7", "2.5e300", "0.1", "123456789012345678901234567890", "\"\"", "[]", "{}", "[[],{},[{}]]",
      R"( { "b" : 1 , "a" : [ 2.0 , null , true ] , "c" : { } } )",
      // Escapes: short forms, other control characters, the slash, DEL, and \u forms of
      // characters written as UTF-8, surrogate pairs included.
      R"("q\" b\\ s\/ \b\f\n\r\t \u0000\u0001\u001f \u007f \u00e9 \u20ac \ud83d\ude00 ü € 😀")",
      R"({"k\"ey\n":"v","\u0041":1,"rules":[{"on":"salt","values":["a","b"],"rate":17.5}],"version":7})",
      "[1,[2,[3,[4,{\"x\":[5]}]]]]",
  };
  for (const std::string& text : texts) {
    JsonCompactText out;
    // An ordered value keeps members as they were read, so "b" before "a" must come out in that
    // order.
    auto value = json_text_to_ordered_value_strict(text, kJsonNestingLimit);
    ASSERT_TRUE(value.ok()) << text;
    EXPECT_EQ(compact(text, out), value.value().dump()) << text;
    EXPECT_EQ(out.is_object(), value.value().is_object()) << text;
  }
}

TEST(JsonCompactText, NamesTheOutermostMembersWithTheirKindAndText) {
  JsonCompactText out;
  // The inner "version": 1 must not be taken for the outermost one, which is 7. Numbers come back
  // as dumped, not as typed: 2.50 gives 2.5.
  const std::string text = compact(
      R"({"version": 7, "neg": -3, "big": 18446744073709551616, "f": 2.50, "rules": [ {"version": 1} ], "o": {"a": [] },
          "s": "x", "n": null, "t": true})",
      out);
  struct Case {
    const char* name;
    Kind kind;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{"version", Kind::number_unsigned, "7"},
                                         {"neg", Kind::number_integer, "-3"},
                                         {"big", Kind::number_float, "1.8446744073709552e+19"},
                                         {"f", Kind::number_float, "2.5"},
                                         {"rules", Kind::array, R"([{"version":1}])"},
                                         {"o", Kind::object, R"({"a":[]})"},
                                         {"s", Kind::string, R"("x")"},
                                         {"n", Kind::null, "null"},
                                         {"t", Kind::boolean, "true"}}) {
    const JsonCompactText::Member* m = out.member(c.name);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->kind, c.kind) << c.name;
    EXPECT_EQ(out.member_text(*m), c.text) << c.name;
  }
  EXPECT_EQ(out.member("missing"), nullptr);
  EXPECT_EQ(out.unsigned_member("version"), 7u);
  // Only a member of unsigned kind gives a number; a negative, float, array, string or absent one
  // gives none.
  for (const char* name : {"neg", "big", "f", "rules", "s", "missing"}) EXPECT_FALSE(out.unsigned_member(name)) << name;

  // Members are only those of an outermost object.
  JsonCompactText array;
  compact(R"([{"version":1}])", array);
  EXPECT_FALSE(array.is_object());
  EXPECT_EQ(array.member("version"), nullptr);
}

TEST(AppendJsonDump, AppendsWhatDumpAnswers) {
  const nlohmann::json value = {{"sql", "SELECT 1"}, {"params", {1, -2, 2.5, "t\u00e9\n", nullptr}}};
  std::string out = "head:";
  append_json_dump(out, value);
  // The text already in the string must stay in front of the appended dump.
  EXPECT_EQ(out, "head:" + value.dump());

  // A lone 0xFF byte is not valid UTF-8, so the outcome depends on the error handler: replace
  // writes a substitute, while the default throws, just as dump does.
  const nlohmann::json bad = std::string("\xff");
  std::string replaced;
  append_json_dump(replaced, bad, nlohmann::json::error_handler_t::replace);
  EXPECT_EQ(replaced, bad.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  std::string strict;
  EXPECT_THROW(append_json_dump(strict, bad), nlohmann::json::type_error);
}

}  // namespace
}  // namespace qiv
