#include "libs/cloud/cloud_config.h"

#include <gtest/gtest.h>

#include <map>

namespace qiv {
namespace {

struct ConfigCase {
  const char* label;
  std::optional<std::string> env_url;
  std::optional<std::string> env_key;
  const char* built_url;
  const char* built_key;
  std::optional<std::pair<std::string, std::string>> expected;
};

TEST(CloudConfig, ValuesFromVariablesOrBuildSettings) {
  using P = std::pair<std::string, std::string>;
  const ConfigCase cases[] = {
      {"nothing anywhere", std::nullopt, std::nullopt, "", "", std::nullopt},
      {"both variables", "https://c.example", "anon", "", "", P{"https://c.example", "anon"}},
      {"trimmed", " \thttps://c.example\n", "  anon \r\n", "", "", P{"https://c.example", "anon"}},
      {"url missing", std::nullopt, "anon", "", "", std::nullopt},
      {"key missing", "https://c.example", std::nullopt, "", "", std::nullopt},
      {"blank url", "   ", "anon", "", "", std::nullopt},
      {"blank key", "https://c.example", "\t \n", "", "", std::nullopt},
      {"empty key", "https://c.example", "", "", "", std::nullopt},
      {"build settings", std::nullopt, std::nullopt, " https://b.example ", "bkey",
       P{"https://b.example", "bkey"}},
      {"variable wins", "https://c.example", std::nullopt, "https://b.example", "bkey",
       P{"https://c.example", "bkey"}},
      // A variable of blanks is set: it does not fall back to the built-in value.
      {"blank variable hides build", "  ", std::nullopt, "https://b.example", "bkey",
       std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = cloud_config_from(c.env_url, c.env_key, c.built_url, c.built_key);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.label;
    if (got) {
      EXPECT_EQ(got->url, c.expected->first) << c.label;
      EXPECT_EQ(got->anon_key, c.expected->second) << c.label;
    }
  }
}

// The process reads exactly QIV_CLOUD_URL and QIV_CLOUD_ANON_KEY.
std::map<std::string, std::string>* g_env = nullptr;

std::optional<std::string> fake_env(const char* name) {
  auto it = g_env->find(name);
  if (it == g_env->end()) return std::nullopt;
  return it->second;
}

TEST(CloudConfig, ReadsTheTwoVariables) {
  std::map<std::string, std::string> env{{"QIV_CLOUD_URL", " https://c.example "},
                                         {"QIV_CLOUD_ANON_KEY", "anon"}};
  g_env = &env;
  auto got = cloud_config_from_env(fake_env);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->url, "https://c.example");
  EXPECT_EQ(got->anon_key, "anon");
  g_env = nullptr;
}

}  // namespace
}  // namespace qiv
