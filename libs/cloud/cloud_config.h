// The hosted-backend settings of this run: the address and the anonymous key, taken once by
// setup from QIV_CLOUD_URL / QIV_CLOUD_ANON_KEY when set, else from the build settings.
// Without both values there is no cloud client and no fiscal gateway for the whole run.
// Pure apart from the environment lookup it is given; any thread may call it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "libs/platform/env_lookup.h"
#include "libs/platform/result.h"

namespace qiv {

struct CloudConfig {
  std::string url;       // begins with "https://" (any case); no white space around it
  std::string anon_key;  // no white space around it
};

// One setting: the variable's value when it is set and valid UTF-8, else `built_in`; then
// trimmed of Unicode white space at both ends; empty gives none. A variable set to blanks
// therefore switches the setting off rather than falling back to the built-in value.
std::optional<std::string> config_value(const char* name, std::string_view built_in,
                                        const EnvLookup& env = process_env);

// Why a run has no cloud configuration.
enum class NoCloudConfig {
  Unset,     // the address or the key is empty
  NotHttps,  // the address is not "https://" followed by at least one character: sending the
             // device's password and tokens in clear text is refused outright
};

// The build's own values, which the variables replace.
struct CloudBuiltIns {
  std::string_view url;
  std::string_view anon_key;
};
CloudBuiltIns build_cloud_values();

// The address from QIV_CLOUD_URL, the key from QIV_CLOUD_ANON_KEY (each by config_value over
// the built-in value); an address refused for its scheme is reported as such, whatever the key.
Result<CloudConfig, NoCloudConfig> cloud_config_from_env(const EnvLookup& env,
                                                         const CloudBuiltIns& built_in);
Result<CloudConfig, NoCloudConfig> cloud_config_from_env(const EnvLookup& env = process_env);

}  // namespace qiv
