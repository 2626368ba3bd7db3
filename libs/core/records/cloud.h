// The JSON records of cloud sync: the cloud status (object-value form for cloud_status and
// inside the diagnostics summary, direct form for cloud_link), the restore report, the
// device's cloud login sealed in cloud.json, the rows of a push request and of a restore
// answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "libs/core/records/json.h"
#include "libs/platform/secret_bytes.h"

namespace qiv {

enum class CloudState { Hidden, Attention, Offline, Uploading, Ok };

struct CloudStatus {
  bool configured = false;
  bool linked = false;
  CloudState state = CloudState::Hidden;
  std::int64_t pending = 0;
  std::int64_t parked = 0;
  std::optional<std::int64_t> last_push_at;  // epoch ms
  std::optional<std::string> last_error;
  std::int64_t sync_interval_secs = 0;
  std::optional<std::int64_t> next_manual_at;  // epoch ms
};

struct RestoreReport {
  std::uint64_t tables = 0;
  std::int64_t rows = 0;
  std::int64_t foreign_key_issues = 0;
  bool audit_written = false;
};

// The PC's cloud login. Each copy zeroes its password when it is dropped.
struct DeviceCredentials {
  std::string device_id;
  std::string email;
  std::string password;
  std::string store_id;

  ~DeviceCredentials() { zero_string(password); }
};

// One row of the cloud push request.
struct OutboxPushRow {
  std::string table_name;
  std::string id;
  std::int64_t updated_at = 0;
  std::int64_t seq = 0;
  nlohmann::json payload;
};

// One row of the cloud's restore answer: its paging cursor and the whole row.
struct PulledRow {
  std::string id;
  nlohmann::json payload;
};

const char* cloud_state_word(CloudState state);

// cloud_status's answer: keys in ascending order.
nlohmann::json cloud_status_to_value(const CloudStatus& status);
// cloud_link's answer: keys in declared order, configured first.
nlohmann::ordered_json cloud_status_json(const CloudStatus& status);
nlohmann::ordered_json restore_report_json(const RestoreReport& report);

// The compact text that cloud.json seals, for the caller to keep in a SecretString; the text
// is made without leaving a stray copy of the password behind.
std::string serialize_device_credentials(const DeviceCredentials& credentials);
// Four texts, by name or as an array of exactly four.
RecordResult<DeviceCredentials> read_device_credentials(const nlohmann::json& value);

nlohmann::json outbox_row_to_value(const OutboxPushRow& row);

// {"id": text, "payload": any value, null included}, or the array [id, payload]: the decoder
// takes either form, the other two readers only their own.
RecordResult<PulledRow> read_pulled_row(const nlohmann::json& value);
RecordResult<PulledRow> read_pulled_row_object(const nlohmann::json& value);
RecordResult<PulledRow> read_pulled_row_array(const nlohmann::json& value);

}  // namespace qiv
