/*
 * Converts the cloud sync records to JSON and reads two of them back. The status writers share one
 * template and the pulled-row readers share one body that differs only in the form it accepts.
 * Both read bodies run inside read_record, which turns the exceptions of RecordFields into a
 * failed result.
 */
#include "libs/core/records/cloud.h"

namespace qiv {

namespace {

template <class J>
J cloud_status_as(const CloudStatus& s) {
  J j = J::object();
  j["configured"] = s.configured;
  j["linked"] = s.linked;
  j["state"] = cloud_state_word(s.state);
  j["pending"] = s.pending;
  j["parked"] = s.parked;
  j["lastPushAt"] = or_null(s.last_push_at);
  j["lastError"] = or_null(s.last_error);
  j["syncIntervalSecs"] = s.sync_interval_secs;
  j["nextManualAt"] = or_null(s.next_manual_at);
  return j;
}

// Two members, both required, so an array must hold exactly two elements: ["a"] and ["a", {}, 1]
// both fail. The payload must be there, but may be null, since any() checks presence and not type.
RecordResult<PulledRow> read_pulled_row_as(const nlohmann::json& value, RecordForm form) {
  return read_record([&] {
    RecordFields f(value, 2, 2, form);
    PulledRow row;
    row.id = f.text(0, "id");
    row.payload = f.any(1, "payload");
    return row;
  });
}

}  // namespace

const char* cloud_state_word(CloudState state) {
  switch (state) {
    case CloudState::Hidden: return "hidden";
    case CloudState::Attention: return "attention";
    case CloudState::Offline: return "offline";
    case CloudState::Uploading: return "uploading";
    case CloudState::Ok: return "ok";
  }
  return "";
}

nlohmann::json cloud_status_to_value(const CloudStatus& status) {
  return cloud_status_as<nlohmann::json>(status);
}

nlohmann::ordered_json cloud_status_json(const CloudStatus& status) {
  return cloud_status_as<nlohmann::ordered_json>(status);
}

nlohmann::ordered_json restore_report_json(const RestoreReport& r) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["tables"] = r.tables;
  j["rows"] = r.rows;
  j["foreignKeyIssues"] = r.foreign_key_issues;
  j["auditWritten"] = r.audit_written;
  return j;
}

// The JSON object holds a second copy of the password; secret_record_text zeroes that one, while
// the caller's record stays as it was.
std::string serialize_device_credentials(const DeviceCredentials& c) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["deviceId"] = c.device_id;
  j["email"] = c.email;
  j["password"] = c.password;
  j["storeId"] = c.store_id;
  return secret_record_text(j);
}

// The indexes are the positions in the array form and must match the order in which
// serialize_device_credentials writes the members. An array written as email first would read
// without an error, because all four are texts.
RecordResult<DeviceCredentials> read_device_credentials(const nlohmann::json& value) {
  return read_record([&] {
    RecordFields f(value, 4, 4);
    DeviceCredentials c;
    c.device_id = f.text(0, "deviceId");
    c.email = f.text(1, "email");
    c.password = f.text(2, "password");
    c.store_id = f.text(3, "storeId");
    return c;
  });
}

nlohmann::json outbox_row_to_value(const OutboxPushRow& row) {
  nlohmann::json j = nlohmann::json::object();
  j["table_name"] = row.table_name;
  j["id"] = row.id;
  j["updated_at"] = row.updated_at;
  j["seq"] = row.seq;
  j["payload"] = row.payload;
  return j;
}

RecordResult<PulledRow> read_pulled_row(const nlohmann::json& value) {
  return read_pulled_row_as(value, RecordForm::ObjectOrArray);
}

RecordResult<PulledRow> read_pulled_row_object(const nlohmann::json& value) {
  return read_pulled_row_as(value, RecordForm::Object);
}

RecordResult<PulledRow> read_pulled_row_array(const nlohmann::json& value) {
  return read_pulled_row_as(value, RecordForm::Array);
}

}  // namespace qiv
