// The JSON records of the application commands: app_info, boot_progress and network_time
// (null when nothing was measured). All direct form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "libs/core/common/network_time.h"  // NetworkTime

namespace qiv {

struct AppInfo {
  std::string vendor_credit;
  std::string vendor_whatsapp;
  std::string version;
  std::string machine_id;
  std::string owner_web_url;
};

struct BootProgress {
  bool migrating = false;
};

nlohmann::ordered_json app_info_json(const AppInfo& info);
nlohmann::ordered_json boot_progress_json(const BootProgress& progress);
nlohmann::ordered_json network_time_json(const std::optional<NetworkTime>& time);

}  // namespace qiv
