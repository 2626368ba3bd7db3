// The hosted-backend settings of this run: the address and the anonymous key, taken once by
// setup from QIV_CLOUD_URL / QIV_CLOUD_ANON_KEY when set, else from the build settings.
// Without both values there is no cloud client and no fiscal gateway.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/platform/env_lookup.h"

namespace qiv {

struct CloudConfig {
  std::string url;
  std::string anon_key;
};

// Each value is the variable when it is set (even to blanks), else the built-in value; both
// are trimmed, and an empty one after trimming means no configuration.
std::optional<CloudConfig> cloud_config_from(std::optional<std::string> env_url,
                                             std::optional<std::string> env_anon_key,
                                             std::string_view built_url,
                                             std::string_view built_anon_key);

std::optional<CloudConfig> cloud_config_from_env(EnvLookup env = process_env);

}  // namespace qiv
