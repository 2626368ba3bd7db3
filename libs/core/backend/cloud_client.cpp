/*
 * Sends requests to the hosted backend and turns transport failures and refused sign-ins into
 * CloudError. A signed-in call takes the cached token or signs in, runs its exchange, and after a
 * 401 empties the cache, signs in anew and runs the same exchange once more; the last answer's
 * status then goes through the caller's mapping. The e-mail ties a cached token to its login. The
 * mutex covers single reads and writes of the cache entry, so other threads may change the entry
 * between two steps of a call.
 */
#include "libs/core/backend/cloud_client.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "libs/cloud/cloud_mappings.h"
#include "libs/platform/secret_json.h"

namespace qiv {
namespace {

constexpr std::string_view kSignInPath = "auth/v1/token?grant_type=password";
constexpr std::string_view kTaxRulesPath = "functions/v1/tax_rules";

CloudHeaders request_headers(const CloudClient& client, std::string_view bearer) {
  return {{"apikey", client.config().anon_key}, {"Authorization", "Bearer " + std::string(bearer)}};
}

// Only a failed transport becomes an error here. An answer with status 401 or 503 is still a
// value, and its status is judged by the caller.
Result<CloudAnswer, CloudError> offline_on_failure(Result<CloudAnswer, std::string> exchanged) {
  if (!exchanged.ok()) return err(CloudError::offline(std::move(exchanged).error()));
  return std::move(exchanged).value();
}

// The lifetime a sign-in grants, in seconds: "expires_in" less a minute when it is a whole
// number of at least 60 (0 below that), the default for anything else, never above a year.
std::int64_t token_lifetime_secs(const nlohmann::json& body) {
  auto found = body.is_object() ? body.find("expires_in") : body.end();
  if (found == body.end() || !found->is_number_integer()) return kDefaultTokenLifetimeSecs;
  // The parser stores a non-negative whole number as unsigned, so this branch comes first:
  // 18446744073709551615 read as signed would become -1, while here it is capped at the year.
  if (found->is_number_unsigned()) {
    const std::uint64_t secs = found->get<std::uint64_t>();
    if (secs < 60) return 0;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(secs - 60, kLongestTokenLifetimeSecs));
  }
  const std::int64_t secs = found->get<std::int64_t>();
  // -5 is no lifetime and gets the default of 3540, whereas 5 gives 0.
  if (secs < 0) return kDefaultTokenLifetimeSecs;
  return std::min<std::int64_t>(secs < 60 ? 0 : secs - 60, kLongestTokenLifetimeSecs);
}

// A signed-in exchange, repeated once after a 401 with a new sign-in; the last answer goes
// through the mapping.
template <typename Exchange>
Result<nlohmann::json, CloudError> signed_in(CloudClient& client, const DeviceCredentials& credentials,
                                             CloudStatusMapping mapping, Exchange&& exchange) {
  auto token = cloud_access_token(client, credentials);
  if (!token.ok()) return err(std::move(token).error());
  auto answer = exchange(token.value());
  if (!answer.ok()) return err(std::move(answer).error());
  if (answer->status == 401) {
    // Emptied before the sign-in, so that if the sign-in fails the refused token is not handed out
    // again until its expiry. The sign-in is then called directly, past the cache lookup, so the
    // repeat carries a newly issued token.
    forget_access_token(client);
    auto again = sign_in_device(client, credentials);
    if (!again.ok()) return err(std::move(again).error());
    answer = exchange(again.value());
    if (!answer.ok()) return err(std::move(answer).error());
  }
  // A second 401 arrives here without another repeat, and the mapping turns it into the caller's
  // error.
  auto mapped = mapping(answer.value());
  if (!mapped.ok()) return err(std::move(mapped).error());
  return std::move(answer->body);
}

}  // namespace

CloudClient::CloudClient(CloudConfig config, std::unique_ptr<CloudHttpAgent> agent, MonotonicClock clock)
    : config_(std::move(config)), agent_(std::move(agent)), clock_(std::move(clock)) {}

std::optional<std::string> CloudClient::usable_token(std::string_view email) const {
  // Read before the lock is taken, so the supplied clock function does not run under the mutex.
  const auto now = clock_();
  std::lock_guard lock(cache_mutex_);
  // The time comparison is strict: an entry stored with a lifetime of 0 expires at the instant it
  // was made and is not served from the cache.
  if (!cache_ || cache_->email != email || !(now < cache_->expires_at)) return std::nullopt;
  return cache_->access_token;
}

void CloudClient::store_token(TokenCache entry) {
  std::lock_guard lock(cache_mutex_);
  cache_ = std::move(entry);
}

void CloudClient::forget_token() {
  std::lock_guard lock(cache_mutex_);
  cache_.reset();
}

std::string cloud_request_url(const CloudConfig& config, std::string_view path) {
  // A view into the configuration, so trimming leaves the stored address unchanged; an empty view
  // ends the loop.
  std::string_view base = config.url;
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string url(base);
  url += '/';
  url += path;
  return url;
}

Result<CloudAnswer, CloudError> cloud_post_json(CloudClient& client, std::string_view path, std::string_view bearer,
                                                const nlohmann::json& body) {
  return offline_on_failure(run_post_exchange(client.agent(), cloud_request_url(client.config(), path),
                                              request_headers(client, bearer), body));
}

Result<CloudAnswer, CloudError> cloud_get(CloudClient& client, std::string_view bearer) {
  return offline_on_failure(run_get_exchange(client.agent(), cloud_request_url(client.config(), kTaxRulesPath),
                                             request_headers(client, bearer)));
}

Result<std::string, CloudError> sign_in_device(CloudClient& client, const DeviceCredentials& credentials) {
  nlohmann::json body = {{"email", credentials.email}, {"password", credentials.password}};
  // The anonymous key is the bearer, since there is no token yet.
  auto answer = cloud_post_json(client, kSignInPath, client.config().anon_key, body);
  wipe_json_strings(body);  // the request's copy of the password
  if (!answer.ok()) return err(std::move(answer).error());
  const CloudAnswer& a = answer.value();
  if (a.status >= 200 && a.status <= 299) {
    auto token = a.body.is_object() ? a.body.find("access_token") : a.body.end();
    if (token == a.body.end() || !token->is_string()) return err(CloudError::server("sign-in returned no token"));
    const std::int64_t lifetime = token_lifetime_secs(a.body);
    std::string access_token = token->get<std::string>();
    // The lifetime counts from the arrival of the answer, and storing replaces whichever login was
    // cached. With an expires_in of 60 the entry is expired at once, yet this caller still gets
    // the token for its own request.
    client.store_token(TokenCache{credentials.email, access_token,
                                  client.monotonic_now() + std::chrono::seconds(lifetime)});
    return access_token;
  }
  if (a.status == 400 || a.status == 401 || a.status == 403) return err(CloudError::unauthorized());
  return err(CloudError::server("sign-in HTTP " + std::to_string(a.status) + ": " + cloud_error_message(a.body)));
}

Result<std::string, CloudError> cloud_access_token(CloudClient& client, const DeviceCredentials& credentials) {
  if (std::optional<std::string> cached = client.usable_token(credentials.email)) return std::move(*cached);
  return sign_in_device(client, credentials);
}

void forget_access_token(CloudClient& client) { client.forget_token(); }

Result<nlohmann::json, CloudError> cloud_authorized_call(CloudClient& client, const DeviceCredentials& credentials,
                                                         std::string_view path, const nlohmann::json& body,
                                                         CloudStatusMapping mapping) {
  // May run twice, so it reads the path and body by reference without changing them and sends the
  // same request both times.
  return signed_in(client, credentials, mapping,
                   [&](const std::string& token) { return cloud_post_json(client, path, token, body); });
}

Result<nlohmann::json, CloudError> cloud_authorized_get(CloudClient& client, const DeviceCredentials& credentials) {
  return signed_in(client, credentials, &cloud_error_from_status,
                   [&](const std::string& token) { return cloud_get(client, token); });
}

}  // namespace qiv
