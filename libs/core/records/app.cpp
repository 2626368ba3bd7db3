/*
 * Builds the application commands' answers as ordered objects, so the order of the assignments in
 * each function is the order of the members in the text.
 */
#include "libs/core/records/app.h"

namespace qiv {

nlohmann::ordered_json app_info_json(const AppInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["vendorCredit"] = info.vendor_credit;
  j["vendorWhatsapp"] = info.vendor_whatsapp;
  j["version"] = info.version;
  j["machineId"] = info.machine_id;
  j["ownerWebUrl"] = info.owner_web_url;
  return j;
}

nlohmann::ordered_json boot_progress_json(const BootProgress& progress) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["migrating"] = progress.migrating;
  return j;
}

nlohmann::ordered_json network_time_json(const std::optional<NetworkTime>& time) {
  // JSON null keeps "nothing measured" apart from a measured skew of 0, which is written as an
  // object with skewMs 0.
  if (!time) return nullptr;
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["realMs"] = time->real_ms;
  j["skewMs"] = time->skew_ms;
  j["sources"] = time->sources;
  return j;
}

}  // namespace qiv
