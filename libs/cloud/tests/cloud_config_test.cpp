/*
 * Runs cloud_config_from_env over a table of environments and built-in values, and checks the url
 * and key it gives or the reason there are none. Each row's map stands in for the process
 * environment through lookup_in, so no result depends on the machine the test runs on. The
 * expected side is a variant, and the loop picks its assertions by the alternative it holds.
 */
#include "libs/cloud/cloud_config.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace qiv {
namespace {

using Env = std::map<std::string, std::string>;

// The lookup keeps a reference to env, so the map must outlive it; the table's rows do. A name
// missing from the map gives nullopt and a name mapped to "" gives an empty string, and the table
// expects different results for the two.
EnvLookup lookup_in(const Env& env) {
  return [&env](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// No row sets a variable to either of these values, so a result shows which source it came from.
constexpr CloudBuiltIns kBuilt{"https://built.test", "built-key"};
constexpr const char* kUrl = "QIV_CLOUD_URL";
constexpr const char* kKey = "QIV_CLOUD_ANON_KEY";
// U+00A0 NO-BREAK SPACE and U+3000 IDEOGRAPHIC SPACE: white space beyond ASCII.
const std::string kNbsp = "\xC2\xA0";
const std::string kIdeographicSpace = "\xE3\x80\x80";

struct ConfigCase {
  const char* label;
  Env env;
  CloudBuiltIns built;
  // The configuration's url and key, or why there is none.
  std::variant<std::pair<std::string, std::string>, NoCloudConfig> expected;
};

TEST(CloudConfig, EachVariableOrItsBuiltInValueDecides) {
  using Config = std::pair<std::string, std::string>;
  const ConfigCase cases[] = {
      {"neither variable set: the built-in values", {}, kBuilt, Config{"https://built.test", "built-key"}},
      {"nothing anywhere", {}, {"", ""}, NoCloudConfig::Unset},
      {"both variables", {{kUrl, "https://b.test"}, {kKey, "anon"}}, kBuilt, Config{"https://b.test", "anon"}},
      {"blanks around the address", {{kUrl, "  https://b.test/  "}}, kBuilt, Config{"https://b.test/", "built-key"}},
      {"Unicode blanks around both",
       {{kUrl, kNbsp + "https://b.test" + kIdeographicSpace}, {kKey, "\t" + kIdeographicSpace + "anon\r\n"}},
       kBuilt, Config{"https://b.test", "anon"}},
      // A variable set to nothing or to blanks switches the setting off.
      {"address empty", {{kUrl, ""}}, kBuilt, NoCloudConfig::Unset},
      {"address blanks", {{kUrl, "   "}}, kBuilt, NoCloudConfig::Unset},
      {"address Unicode blanks", {{kUrl, kNbsp + kIdeographicSpace}}, kBuilt, NoCloudConfig::Unset},
      {"key blank, address good", {{kUrl, "https://b.test"}, {kKey, " \t\n"}}, kBuilt, NoCloudConfig::Unset},
      {"key Unicode blank", {{kKey, kIdeographicSpace}}, kBuilt, NoCloudConfig::Unset},
      {"key built-in empty", {{kUrl, "https://b.test"}}, {"https://built.test", ""}, NoCloudConfig::Unset},
      // Bytes that are not UTF-8 are as good as unset.
      {"address not UTF-8", {{kUrl, "https://b.test/\xFF"}, {kKey, "anon"}}, kBuilt,
       Config{"https://built.test", "anon"}},
      {"key not UTF-8 (a surrogate)", {{kKey, "an\xED\xA0\x80on"}}, kBuilt, Config{"https://built.test", "built-key"}},
      {"address an overlong form", {{kUrl, "https://b.test\xC0\xAF"}}, {"", "k"}, NoCloudConfig::Unset},
      // Only https carries the device's password and tokens.
      {"http", {{kUrl, "http://b.test"}}, kBuilt, NoCloudConfig::NotHttps},
      {"ftp", {{kUrl, "ftp://b.test"}}, kBuilt, NoCloudConfig::NotHttps},
      {"no scheme", {{kUrl, "b.test"}}, kBuilt, NoCloudConfig::NotHttps},
      {"scheme alone", {{kUrl, "https://"}}, kBuilt, NoCloudConfig::NotHttps},
      {"scheme and blanks", {{kUrl, "https://  "}}, kBuilt, NoCloudConfig::NotHttps},
      {"scheme without slashes", {{kUrl, "https:b.test"}}, kBuilt, NoCloudConfig::NotHttps},
      {"a longer scheme", {{kUrl, "httpss://b.test"}}, kBuilt, NoCloudConfig::NotHttps},
      {"the refused address comes first", {{kUrl, "http://b.test"}, {kKey, ""}}, kBuilt, NoCloudConfig::NotHttps},
      {"a built-in address is held to it", {}, {"http://built.test", "k"}, NoCloudConfig::NotHttps},
      {"scheme upper case", {{kUrl, "HTTPS://b.test"}}, kBuilt, Config{"HTTPS://b.test", "built-key"}},
      {"scheme mixed case", {{kUrl, "hTtPs://b.test"}}, kBuilt, Config{"hTtPs://b.test", "built-key"}},
  };
  for (const auto& c : cases) {
    // The assertions below carry no label of their own; the trace adds the row's to any failure in
    // this pass.
    SCOPED_TRACE(c.label);
    auto got = cloud_config_from_env(lookup_in(c.env), c.built);
    // get_if gives null for a row that expects a NoCloudConfig. The variant has just these two
    // alternatives, so std::get in the else branch cannot throw.
    if (const auto* config = std::get_if<std::pair<std::string, std::string>>(&c.expected)) {
      // An ASSERT ends the whole test, because url and anon_key can be read only from a success; a
      // mere mismatch below lets the next rows run.
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(got->url, config->first);
      EXPECT_EQ(got->anon_key, config->second);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), std::get<NoCloudConfig>(c.expected));
    }
  }
}

}  // namespace
}  // namespace qiv
