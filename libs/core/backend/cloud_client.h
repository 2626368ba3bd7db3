// CloudClient: the hosted-backend client, built once by setup from the cloud configuration
// and shared by the application state, the fiscal gateway and the workers. It holds the
// configuration, the one HTTPS agent every thread's exchanges go through, and the one cached
// sign-in. Every call blocks: callers make them on worker threads or command threads.
//
// The token cache is the only shared state: its mutex is held to copy, replace or empty the
// entry, never across an exchange. Two threads without a usable token may both sign in; the
// later entry stays. Besides the one sign-in and repeat after a 401, nothing is repeated and
// nothing backs off: schedules are the callers'. No token, password, anonymous key or
// Authorization header is ever logged or put into an error text.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libs/cloud/cloud_agent.h"
#include "libs/cloud/cloud_config.h"
#include "libs/cloud/cloud_error.h"
#include "libs/core/records/cloud.h"
#include "libs/platform/result.h"

namespace qiv {

// The one cached sign-in: used while the monotonic clock reads earlier than `expires_at`, for
// the login whose e-mail it was made with.
struct TokenCache {
  std::string email;
  std::string access_token;
  std::chrono::steady_clock::time_point expires_at;
};

class CloudClient {
 public:
  using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

  // Every start begins without a token. Tests give a clock they move.
  CloudClient(CloudConfig config, std::unique_ptr<CloudHttpAgent> agent,
              MonotonicClock clock = [] { return std::chrono::steady_clock::now(); });
  CloudClient(const CloudClient&) = delete;
  CloudClient& operator=(const CloudClient&) = delete;

  const CloudConfig& config() const { return config_; }
  // Safe to use from several threads at once.
  CloudHttpAgent& agent() const { return *agent_; }
  std::chrono::steady_clock::time_point monotonic_now() const { return clock_(); }

  // A copy of the cached token when it was made for `email` (byte for byte) and has not expired.
  std::optional<std::string> usable_token(std::string_view email) const;
  void store_token(TokenCache entry);
  void forget_token();

 private:
  const CloudConfig config_;
  const std::unique_ptr<CloudHttpAgent> agent_;
  const MonotonicClock clock_;
  mutable std::mutex cache_mutex_;
  std::optional<TokenCache> cache_;
};

// A token's lifetime is capped at a year, so that no expiry overflows the monotonic clock.
inline constexpr std::int64_t kLongestTokenLifetimeSecs = 31'536'000;
// Without a usable "expires_in" a token is kept this long.
inline constexpr std::int64_t kDefaultTokenLifetimeSecs = 3'540;

// The request URL: the configured address without its trailing slashes, "/", the path (which
// may carry a query).
std::string cloud_request_url(const CloudConfig& config, std::string_view path);

// One POST of `body` to `path` with `bearer` as the bearer token: the answer whatever its
// status; a transport failure is Offline.
Result<CloudAnswer, CloudError> cloud_post_json(CloudClient& client, std::string_view path, std::string_view bearer,
                                                const nlohmann::json& body);
// The GET of the tax rule book.
Result<CloudAnswer, CloudError> cloud_get(CloudClient& client, std::string_view bearer);

// Signs the login in with its e-mail and password and caches the token it gets.
Result<std::string, CloudError> sign_in_device(CloudClient& client, const DeviceCredentials& credentials);
// The cached token for this login, or a new sign-in's.
Result<std::string, CloudError> cloud_access_token(CloudClient& client, const DeviceCredentials& credentials);
void forget_access_token(CloudClient& client);

// How an answer's status becomes success or a CloudError (cloud_error_from_status or
// transfer_error_from_status).
using CloudStatusMapping = Result<void, CloudError> (*)(const CloudAnswer&);

// A signed-in POST: the token (a failure returned, nothing sent), the request, and after a 401
// one new sign-in and one repeat; the last answer goes through `mapping`, and success yields its
// body.
Result<nlohmann::json, CloudError> cloud_authorized_call(CloudClient& client, const DeviceCredentials& credentials,
                                                         std::string_view path, const nlohmann::json& body,
                                                         CloudStatusMapping mapping);
// The tax rule book's GET, signed in and repeated after a 401 the same way, under
// cloud_error_from_status.
Result<nlohmann::json, CloudError> cloud_authorized_get(CloudClient& client, const DeviceCredentials& credentials);

}  // namespace qiv
