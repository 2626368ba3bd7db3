/*
 * Checks which proxy choose_proxy picks from a set of environment variables, and in what form it
 * gives it back. The variables come from a map through env_of, so the real environment plays no
 * part. The first test varies the values, to show what is trimmed, completed with a scheme or
 * passed over; the second keeps the values plain and varies which names are set, to pin their
 * order.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "libs/cloud/cloud_agent.h"

namespace qiv {
namespace {

using Vars = std::map<std::string, std::string>;

// The map is copied into the lookup, which therefore stays usable after vars is gone.
EnvLookup env_of(const Vars& vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

struct ProxyCase {
  const char* label;
  Vars vars;
  std::optional<std::string> expected;
};

TEST(ChooseProxy, FirstUsableVariableWins) {
  const ProxyCase cases[] = {
      {"nothing set", {}, std::nullopt},
      {"a blank variable passes to the next", {{"ALL_PROXY", "  "}, {"https_proxy", "http://p.test:3128"}},
       "http://p.test:3128"},
      {"unparsable, nothing after", {{"HTTPS_PROXY", "::::"}}, std::nullopt},
      {"empty", {{"http_proxy", ""}}, std::nullopt},
      {"ASCII blanks trimmed", {{"http_proxy", " \thttp://p.test:8080\r\n"}}, "http://p.test:8080"},
      {"no scheme is http", {{"http_proxy", "p.test:3128"}}, "http://p.test:3128"},
      // libcurl would guess ftp from the name; an address without a scheme is http here.
      {"no scheme, name like a protocol", {{"http_proxy", "ftp.p.test:3128"}}, "http://ftp.p.test:3128"},
      {"no scheme, with a password", {{"http_proxy", "u:pw@p.test:3128"}}, "http://u:pw@p.test:3128"},
      {"no scheme, IPv6", {{"http_proxy", "[::1]:3128"}}, "http://[::1]:3128"},
      {"https", {{"HTTPS_PROXY", "https://p.test"}}, "https://p.test"},
      {"socks4", {{"ALL_PROXY", "socks4://s.test:1080"}}, "socks4://s.test:1080"},
      {"socks4a", {{"ALL_PROXY", "socks4a://s.test:1080"}}, "socks4a://s.test:1080"},
      {"socks5", {{"ALL_PROXY", "socks5://s.test:1080"}}, "socks5://s.test:1080"},
      {"socks5h", {{"ALL_PROXY", "socks5h://s.test:1080"}}, "socks5h://s.test:1080"},
      {"scheme in capitals", {{"ALL_PROXY", "SOCKS5H://s.test:1080"}}, "SOCKS5H://s.test:1080"},
      {"another scheme passes to the next", {{"ALL_PROXY", "ftp://p.test:21"}, {"all_proxy", "socks5h://s.test"}},
       "socks5h://s.test"},
      {"no host", {{"http_proxy", "http://"}}, std::nullopt},
      {"port without host", {{"http_proxy", "http://:3128"}}, std::nullopt},
      {"a file", {{"http_proxy", "file:///tmp/p"}}, std::nullopt},
      {"a space inside", {{"http_proxy", "http://p test:3128"}}, std::nullopt},
      {"a bad port", {{"http_proxy", "p.test:99999"}}, std::nullopt},
      {"NO_PROXY is not read", {{"NO_PROXY", "*"}, {"http_proxy", "p.test:1"}}, "http://p.test:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_proxy(env_of(c.vars)), c.expected) << c.label;
  }
}

TEST(ChooseProxy, VariablesAreTriedInTheirOrderUpperCaseFirst) {
  // std::map compares names by case, so ALL_PROXY and all_proxy stay two variables here even on a
  // system whose own environment would merge them.
  const char* order[] = {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};
  // Each variable set with its own host, those before it unset: it wins over every later one.
  for (std::size_t first = 0; first < 6; ++first) {
    Vars vars;
    for (std::size_t i = first; i < 6; ++i) vars[order[i]] = "http://p" + std::to_string(i) + ".test:3128";
    EXPECT_EQ(choose_proxy(env_of(vars)), "http://p" + std::to_string(first) + ".test:3128") << order[first];
  }
}

}  // namespace
}  // namespace qiv
