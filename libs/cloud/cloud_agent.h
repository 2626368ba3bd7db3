// The hosted backend's HTTPS agent and the answers it reads.
//
// One agent is made with the cloud client and shared by every thread that talks to the
// backend (the cloud worker, the fiscal worker, commands) at the same time; it takes no lock
// while an exchange travels. run_get_exchange and run_post_exchange turn one exchange into a
// CloudAnswer (any status: 4xx and 5xx are answers) or a failure text, and throw nothing:
// libcurl's failures, an answer too long or a lack of memory all come back as a sentence of
// ours (transport_failure_text), never as libcurl's own words.
//
// The agent speaks HTTPS only, follows no redirect, verifies the peer against the system's
// roots (plus an extra CA file a test build may name), and goes through the proxy the
// environment names when it is made (choose_proxy). The proxy address is never logged: it
// may carry a password.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/platform/env_lookup.h"
#include "libs/platform/result.h"

namespace qiv {

// One answer of the hosted backend: its HTTP status and its body read as JSON (a body that is
// not JSON is the JSON string holding its text).
struct CloudAnswer {
  std::uint16_t status = 0;
  nlohmann::json body;
};

// The longest answer body read; one byte more fails the exchange.
inline constexpr std::size_t kCloudAnswerLimit = 10'485'760;

// The default values are the program's own; tests give their environment, their CA file and
// shorter time-outs.
struct CloudAgentOptions {
  EnvLookup env = process_env;  // read once, for the proxy; empty: no proxy
  std::string extra_ca_file{};  // trusted beside the system's roots; empty: none
  std::chrono::milliseconds connect_timeout{10'000};
  // From name resolution to the last byte of the answer body.
  std::chrono::milliseconds exchange_timeout{60'000};
};

// Request headers, sent in list order.
using CloudHeaders = std::vector<std::pair<std::string, std::string>>;

class CloudHttpAgent {
 public:
  explicit CloudHttpAgent(CloudAgentOptions options);
  ~CloudHttpAgent();
  CloudHttpAgent(const CloudHttpAgent&) = delete;
  CloudHttpAgent& operator=(const CloudHttpAgent&) = delete;

  // One exchange: a POST of `body` (already JSON text) when given, else a GET.
  Result<CloudAnswer, std::string> exchange(const std::string& url, const CloudHeaders& headers,
                                            const std::string* body);

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

std::unique_ptr<CloudHttpAgent> new_cloud_http_agent(CloudAgentOptions options = {});

Result<CloudAnswer, std::string> run_get_exchange(CloudHttpAgent& agent, const std::string& url,
                                                  const CloudHeaders& headers);

// The body goes compactly, its object keys in ascending byte order at every level, a string
// that is not UTF-8 with U+FFFD in place of its bad bytes; as application/json.
Result<CloudAnswer, std::string> run_post_exchange(CloudHttpAgent& agent, const std::string& url,
                                                   const CloudHeaders& headers, const nlohmann::json& body);

// The proxy the agent goes through, from the environment: the first of ALL_PROXY, all_proxy,
// HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy whose value, trimmed of ASCII blanks, is an
// address libcurl reads with a host and a scheme among http, https, socks4, socks4a, socks5
// and socks5h (none written: http, and then "http://" is put before it). A value that is not
// usable is passed over. None: connections are direct.
std::optional<std::string> choose_proxy(const EnvLookup& env);

}  // namespace qiv
