#include "libs/platform/secret_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv {
namespace {

// The text of a secret is the text the JSON library would write, however it had to grow:
// a request body or a sealed login made this way reads exactly as before.
TEST(SecretJson, TheTextIsTheLibrarysCompactDump) {
  const std::string long_text(70'000, 'p');  // past the writer's own buffer, and many growths
  const std::vector<nlohmann::json> values = {
      nullptr,
      "",
      {{"email", "till@stand-in.test"}, {"password", "pw \"quoted\" \\ \n é 😀"}},
      {{"z", 1}, {"a", {{"y", -2.5}, {"b", {true, nullptr, long_text}}}}},
      {{"bad", "not utf-8: \xFF\xFE"}},
  };
  for (const nlohmann::json& value : values) {
    const std::string expected = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(secret_json_text(value).str(), expected) << expected.substr(0, 80);
  }
  nlohmann::ordered_json in_order = nlohmann::ordered_json::object();
  in_order["token"] = "t0k";
  in_order["sandbox"] = true;
  EXPECT_EQ(secret_json_text(in_order).str(), R"({"token":"t0k","sandbox":true})");
}

TEST(SecretJson, EveryStringAtAnyDepthIsEmptiedAndTheRestStays) {
  nlohmann::json value = {{"password", "s3cret"}, {"nested", {{"list", {"a", 1, {{"token", "t"}}}}}}, {"n", 5}};
  wipe_json_strings(value);
  EXPECT_EQ(value, nlohmann::json({{"password", ""}, {"nested", {{"list", {"", 1, {{"token", ""}}}}}}, {"n", 5}}));

  nlohmann::ordered_json ordered = {{"token", std::string(100, 't')}};
  wipe_json_strings(ordered);
  EXPECT_EQ(ordered.dump(), R"({"token":""})");
}

}  // namespace
}  // namespace qiv
