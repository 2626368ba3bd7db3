/*
 * Turns two settings, looked up in the environment and backed by the build's own values, into a
 * CloudConfig or the reason there is none. The short form passes the build values to the full
 * form, which reads the address, checks its scheme and then reads the key. Nothing is kept between
 * calls.
 */
#include "libs/cloud/cloud_config.h"

#include "libs/platform/unicode_text.h"
#include "libs/platform/utf8_lossy.h"
#include "qiv/build_settings.h"

namespace qiv {
namespace {

// "https://" in any letter case, and something after it.
bool is_https_address(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> config_value(const char* name, std::string_view built_in, const EnvLookup& env) {
  std::optional<std::string> set = env(name);
  // `taken` may point into `set`, so the result is copied out before `set` goes away.
  std::string_view taken = set && is_valid_utf8(*set) ? std::string_view(*set) : built_in;
  std::string_view trimmed = trim_white_space(taken);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

CloudBuiltIns build_cloud_values() { return {build::kCloudUrl, build::kCloudAnonKey}; }

Result<CloudConfig, NoCloudConfig> cloud_config_from_env(const EnvLookup& env, const CloudBuiltIns& built_in) {
  std::optional<std::string> url = config_value("QIV_CLOUD_URL", built_in.url, env);
  if (!url) return err(NoCloudConfig::Unset);
  if (!is_https_address(*url)) return err(NoCloudConfig::NotHttps);
  std::optional<std::string> anon_key = config_value("QIV_CLOUD_ANON_KEY", built_in.anon_key, env);
  if (!anon_key) return err(NoCloudConfig::Unset);
  return CloudConfig{std::move(*url), std::move(*anon_key)};
}

Result<CloudConfig, NoCloudConfig> cloud_config_from_env(const EnvLookup& env) {
  return cloud_config_from_env(env, build_cloud_values());
}

}  // namespace qiv
