#include "libs/cloud/cloud_config.h"

#include "qiv/build_settings.h"

namespace qiv {
namespace {

std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<CloudConfig> cloud_config_from(std::optional<std::string> env_url,
                                             std::optional<std::string> env_anon_key,
                                             std::string_view built_url,
                                             std::string_view built_anon_key) {
  CloudConfig config;
  config.url = trimmed(env_url ? std::string_view(*env_url) : built_url);
  config.anon_key = trimmed(env_anon_key ? std::string_view(*env_anon_key) : built_anon_key);
  if (config.url.empty() || config.anon_key.empty()) return std::nullopt;
  return config;
}

std::optional<CloudConfig> cloud_config_from_env(EnvLookup env) {
  return cloud_config_from(env("QIV_CLOUD_URL"), env("QIV_CLOUD_ANON_KEY"), build::kCloudUrl,
                           build::kCloudAnonKey);
}

}  // namespace qiv
