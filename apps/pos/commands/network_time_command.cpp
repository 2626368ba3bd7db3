#include "apps/pos/commands/network_time_command.h"

#include <optional>
#include <string>

#include "apps/pos/command_services.h"
#include "libs/core/common/network_time.h"

namespace qiv {
namespace {

// A test build may point the probe elsewhere with
// {"networkTime": {"sites": [...], "timeoutMs": N, "caFile": "..."}}. A setting that is there
// but unusable fails the command rather than falling back to the public sites, so a broken
// test set-up can never reach the internet.
Result<NetworkTimeConfig, std::string> config_from(const nlohmann::json& settings) {
  NetworkTimeConfig config = default_network_time_config();
  auto it = settings.find("networkTime");
  if (it == settings.end()) return config;
  const nlohmann::json& s = *it;
  if (!s.is_object()) return err(std::string("networkTime must be an object"));

  auto sites = s.find("sites");
  if (sites == s.end() || !sites->is_array()) {
    return err(std::string("networkTime.sites must be an array of addresses"));
  }
  config.sites.clear();
  for (const nlohmann::json& site : *sites) {
    if (!site.is_string()) return err(std::string("networkTime.sites must be an array of addresses"));
    config.sites.push_back(site.get<std::string>());
  }
  if (auto t = s.find("timeoutMs"); t != s.end()) {
    if (!t->is_number_integer() || t->get<std::int64_t>() <= 0) {
      return err(std::string("networkTime.timeoutMs must be a positive integer"));
    }
    config.timeout_ms = t->get<std::int64_t>();
  }
  if (auto ca = s.find("caFile"); ca != s.end() && !ca->is_null()) {
    if (!ca->is_string()) return err(std::string("networkTime.caFile must be a path"));
    config.extra_ca_file = ca->get<std::string>();
  }
  return config;
}

// Members in the declared order: realMs, skewMs, sources.
CommandValue network_time_value(const std::optional<NetworkTime>& time) {
  if (!time) return nullptr;
  CommandValue value;
  value["realMs"] = time->real_ms;
  value["skewMs"] = time->skew_ms;
  value["sources"] = time->sources;
  return value;
}

}  // namespace

ArgResult<CommandBody> prepare_network_time(const CommandArgs&, const CommandContext& ctx) {
  return CommandBody([services = ctx.services]() -> CommandResult {
    auto config = config_from(services != nullptr ? services->test_settings
                                                  : nlohmann::json::object());
    if (!config.ok()) return err(AppError::io("invalid test setting: " + config.error()));
    return network_time_value(probe_network_time(config.value()));
  });
}

}  // namespace qiv
