/*
 * Pins the exact JSON text the record writers give, so that a renamed, reordered, added or dropped
 * member shows up as a failed comparison. Sample records are built first, then a table pairs the
 * writer's output with the expected literal, and one loop compares the pairs. A separate test
 * covers text that is not valid UTF-8. Some records have two writers with different member orders,
 * so a change to one such record can need two literals updated here.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libs/core/records/app.h"
#include "libs/core/records/backup.h"
#include "libs/core/records/cloud.h"
#include "libs/core/records/fiscal.h"
#include "libs/core/records/lan.h"
#include "libs/core/records/transfer.h"

namespace qiv {
namespace {

// A healthy connection: the error, main version, latency and retry time are left unset, so the
// expected text shows them as null. The clock offset is negative on purpose of coverage, as the
// sign must reach the text. The "LanStatus counter" row uses the sample as it is, and the
// CounterStatus row a changed copy, so editing a value here affects both.
CounterStatus sample_counter_status() {
  CounterStatus s;
  s.device_id = "dev-1";
  s.device_name = "Counter 2";
  s.main_name = "Front desk";
  s.main_address = "192.168.1.10:48620";
  s.store_name = "Shifa Pharmacy";
  s.connected = true;
  s.clock_offset_ms = -250;
  s.failed_attempts = 0;
  s.fingerprint = "AB12-CD34-EF56-7890";
  return s;
}

// Leaves the last error and the next manual time unset, so both come out as null. The same sample
// goes through the object-value and the direct writer, which lets the two expected texts be
// compared member by member: same values, different order.
CloudStatus sample_cloud_status() {
  CloudStatus s;
  s.configured = true;
  s.linked = true;
  s.state = CloudState::Uploading;
  s.pending = 12;
  s.parked = 1;
  s.last_push_at = 1718000000000;
  s.sync_interval_secs = 60;
  return s;
}

// One comparison: `text` is what the writer gave and `expected` is the literal it must match byte
// for byte. `record` is just the label printed when they differ.
struct GoldenRow {
  const char* record;
  std::string text;
  std::string expected;
};

// Every record's writer against its exact compact text: direct form in declared order,
// object-value form in ascending key order, absent values as null.
TEST(RecordWritersTest, EveryRecordHasItsExactText) {
  // Fills the members the sample leaves unset, so that between the two rows using them each
  // optional member is seen both as null and with a value.
  CounterStatus full = sample_counter_status();
  full.connected = false;
  full.error = "main PC not reachable";
  full.main_version = "0.2.4";
  full.latency_ms = 12;
  full.retry_at = 1718000005000;
  full.failed_attempts = 3;

  // The file name says daily while the kind is PreUpdate. The expected "pre_update" therefore
  // shows that the kind is written from its own field and not worked out from the name.
  BackupEntry backup{"qiv-2024-06-10-daily.qivbak", "/data/backups/qiv-2024-06-10-daily.qivbak",
                     BackupKind::PreUpdate, 1718000000000, 4096};

  // Only the registration time is set among the optional members, so the expected text has null
  // for the claim, receipt and cancellation times and for the receipt summary.
  TransferState sent;
  sent.id = "t1";
  sent.transfer_no = "TR-0001";
  sent.from_store_id = "s1";
  sent.to_store_id = "s2";
  sent.status = "registered";
  sent.registered_at = 1718000000000;

  // Copies the sent transfer, so the ids and the registration time carry over and only the members
  // changed below differ in the expected text. Setting another field on `sent` after this line
  // would not reach `received`.
  TransferState received = sent;
  received.status = "received";
  received.received_at = 1718000100000;
  // Given with totalCostReceived first, but a json object sorts its keys, so the expected text has
  // totalCostLost first. The summary is nested as an object, not as a quoted string.
  received.receipt_summary = nlohmann::json{{"totalCostReceived", 5000}, {"totalCostLost", 0}};

  // The claimed flag and time are left alone, so they show their defaults, false and null. The
  // registration time is set, yet the expected answer has no registeredAt member, although the
  // reader of this record requires one. What is written from this record therefore cannot be read
  // back by that reader.
  TransferInboxItem inbox;
  inbox.id = "t9";
  inbox.transfer_no = "TR-0009";
  inbox.from_store_id = "s3";
  inbox.from_store_name = "Branch Three";
  inbox.sent_at = 1718000000000;
  inbox.registered_at = 1718000001000;
  inbox.total_cost = 125050;

  // The writers run while this table is built, so an exception in one ends the test before the
  // first comparison. A few rows show rules of their own. The two FiscalTokenState rows differ in
  // more than values: checkingConnection and unreportable are missing from the first text and
  // appear in the second, where they are given as true and 3. OutboxPushRow mixes snake_case keys
  // with sorted payload keys. BackupKind and LanRole come out as quoted JSON strings, and an
  // absent NetworkTime as a bare null instead of an object.
  const std::vector<GoldenRow> rows = {
      {"LanRole", lan_role_json(LanRole::Counter).dump(), R"("counter")"},
      {"LanStatus single", lan_status_json(LanStatusSingle{}).dump(), R"({"mode":"single"})"},
      {"LanStatus main", lan_status_json(LanStatusMain{true, 48620, {"192.168.1.10", "10.0.0.2"}, {}}).dump(),
       R"({"mode":"main","listening":true,"port":48620,"addresses":["192.168.1.10","10.0.0.2"],"error":null})"},
      {"LanStatus main down", lan_status_json(LanStatusMain{false, {}, {}, "address in use"}).dump(),
       R"({"mode":"main","listening":false,"port":null,"addresses":[],"error":"address in use"})"},
      {"LanStatus counter", lan_status_json(LanStatusCounter{sample_counter_status()}).dump(),
       R"({"mode":"counter","deviceId":"dev-1","deviceName":"Counter 2","mainName":"Front desk","mainAddress":"192.168.1.10:48620","storeName":"Shifa Pharmacy","connected":true,"error":null,"clockOffsetMs":-250,"mainVersion":null,"latencyMs":null,"retryAt":null,"failedAttempts":0,"fingerprint":"AB12-CD34-EF56-7890"})"},
      {"LanStatus unpaired", lan_status_json(LanStatusUnpaired{"the pairing file is damaged"}).dump(),
       R"({"mode":"unpaired","error":"the pairing file is damaged"})"},
      {"CounterStatus", counter_status_json(full).dump(),
       R"({"deviceId":"dev-1","deviceName":"Counter 2","mainName":"Front desk","mainAddress":"192.168.1.10:48620","storeName":"Shifa Pharmacy","connected":false,"error":"main PC not reachable","clockOffsetMs":-250,"mainVersion":"0.2.4","latencyMs":12,"retryAt":1718000005000,"failedAttempts":3,"fingerprint":"AB12-CD34-EF56-7890"})"},
      {"CounterSeen list",
       counter_seen_list_json({{"dev-1", 1718000000000, "192.168.1.20"}, {"dev-2", {}, ""}}).dump(),
       R"([{"deviceId":"dev-1","lastSeenAt":1718000000000,"lastAddress":"192.168.1.20"},{"deviceId":"dev-2","lastSeenAt":null,"lastAddress":""}])"},
      {"PairingCode", pairing_code_json({"483920", 1718000300000, "AB12-CD34-EF56-7890", 2}).dump(),
       R"({"code":"483920","expiresAt":1718000300000,"fingerprint":"AB12-CD34-EF56-7890","countersUsed":2})"},
      {"CertificateFingerprint",
       certificate_fingerprint_json({std::string(64, 'a'), "AAAA-AAAA-AAAA-AAAA"}).dump(),
       R"({"certSha256":")" + std::string(64, 'a') + R"(","fingerprint":"AAAA-AAAA-AAAA-AAAA"})"},
      {"FoundMainPc list",
       found_main_pcs_json({{"Shifa Pharmacy", "Front desk", "192.168.1.10:48620", "0.2.4", "s1"}}).dump(),
       R"([{"storeName":"Shifa Pharmacy","mainName":"Front desk","address":"192.168.1.10:48620","version":"0.2.4","storeId":"s1"}])"},
      {"CounterConfig",
       counter_config_text({"192.168.1.10", "ab", "dev-1", "secret", "s1", "Shifa", "Front desk", "Counter 2", 1718000000000}),
       R"({"mainAddress":"192.168.1.10","certSha256":"ab","deviceId":"dev-1","deviceSecret":"secret","storeId":"s1","storeName":"Shifa","mainName":"Front desk","deviceName":"Counter 2","pairedAt":1718000000000})"},
      {"CloudStatus object value", cloud_status_to_value(sample_cloud_status()).dump(),
       R"({"configured":true,"lastError":null,"lastPushAt":1718000000000,"linked":true,"nextManualAt":null,"parked":1,"pending":12,"state":"uploading","syncIntervalSecs":60})"},
      {"CloudStatus direct", cloud_status_json(sample_cloud_status()).dump(),
       R"({"configured":true,"linked":true,"state":"uploading","pending":12,"parked":1,"lastPushAt":1718000000000,"lastError":null,"syncIntervalSecs":60,"nextManualAt":null})"},
      {"RestoreReport", restore_report_json({14, 2310, 0, true}).dump(),
       R"({"tables":14,"rows":2310,"foreignKeyIssues":0,"auditWritten":true})"},
      {"DeviceCredentials", serialize_device_credentials({"d1", "d1@devices.example", "pw\"1", "s1"}),
       R"({"deviceId":"d1","email":"d1@devices.example","password":"pw\"1","storeId":"s1"})"},
      {"OutboxPushRow",
       outbox_row_to_value({"products", "p1", 1718000000000, 42, nlohmann::json{{"name", "Panadol"}, {"id", "p1"}}}).dump(),
       R"({"id":"p1","payload":{"id":"p1","name":"Panadol"},"seq":42,"table_name":"products","updated_at":1718000000000})"},
      {"BackupKind", backup_kind_text(BackupKind::PreUpdate), R"("pre_update")"},
      {"BackupEntry direct", backup_entry_json(backup).dump(),
       R"({"name":"qiv-2024-06-10-daily.qivbak","path":"/data/backups/qiv-2024-06-10-daily.qivbak","kind":"pre_update","createdAt":1718000000000,"size":4096})"},
      {"BackupEntry list", backup_entries_to_value({backup}).dump(),
       R"([{"createdAt":1718000000000,"kind":"pre_update","name":"qiv-2024-06-10-daily.qivbak","path":"/data/backups/qiv-2024-06-10-daily.qivbak","size":4096}])"},
      {"RestoreResult", restore_result_json({1718000000000, {}, false}).dump(),
       R"({"backupCreatedAt":1718000000000,"safetyBackup":null,"auditWritten":false})"},
      {"ResetGrant", reset_grant_json({"n0nce", 1718000600000}).dump(),
       R"({"nonce":"n0nce","expiresAt":1718000600000})"},
      {"EscrowStatus", escrow_status_json({true, false}).dump(), R"({"configured":true,"enrolled":false})"},
      {"FiscalCloudStatus", fiscal_status_json({"tests_passed", true, false, 3, {}}).dump(),
       R"({"stage":"tests_passed","sandbox":true,"needsKelvo":false,"rulebookVersion":3,"softwareRegistrationNo":null})"},
      {"FiscalTokenState", fiscal_token_status_to_value({true, false, "token refused"}).dump(),
       R"({"pausedReason":"token refused","present":true,"sandbox":false})"},
      {"FiscalTokenState, sending held back", fiscal_token_status_to_value({true, true, {}, true, 3}).dump(),
       R"({"checkingConnection":true,"pausedReason":null,"present":true,"sandbox":true,"unreportable":3})"},
      {"FiscalTokenSetResult", fiscal_token_set_result_json({true, 4}).dump(),
       R"({"needsLiveChoice":true,"testRows":4})"},
      {"FiscalTokenOwned", fiscal_token_owned_text({"tok", true}), R"({"token":"tok","sandbox":true})"},
      {"TaxRulesState",
       tax_rules_state_text({5, nlohmann::json{{"gst", 18}, {"exempt", {"insulin"}}}.dump(), 4}),
       R"({"version":5,"rules":{"exempt":["insulin"],"gst":18},"appliedVersion":4})"},
      {"TransferState unclaimed", transfer_state_to_value(sent).dump(),
       R"({"cancelledAt":null,"claimedAt":null,"fromStoreId":"s1","id":"t1","receiptSummary":null,"receivedAt":null,"registeredAt":1718000000000,"status":"registered","toStoreId":"s2","transferNo":"TR-0001"})"},
      {"TransferState received", transfer_state_to_value(received).dump(),
       R"({"cancelledAt":null,"claimedAt":null,"fromStoreId":"s1","id":"t1","receiptSummary":{"totalCostLost":0,"totalCostReceived":5000},"receivedAt":1718000100000,"registeredAt":1718000000000,"status":"received","toStoreId":"s2","transferNo":"TR-0001"})"},
      {"TransferInboxItem answer", transfer_inbox_to_value({inbox}).dump(),
       R"([{"claimed":false,"claimedAt":null,"completed":false,"fromStoreId":"s3","fromStoreName":"Branch Three","id":"t9","sentAt":1718000000000,"totalCost":125050,"transferNo":"TR-0009"}])"},
      {"Branch stored", branches_text({{"s1", "Main branch"}, {"s2", "Gulberg"}}),
       R"([{"storeId":"s1","name":"Main branch"},{"storeId":"s2","name":"Gulberg"}])"},
      {"Branch element", branch_text({"s1", "Main branch"}), R"({"storeId":"s1","name":"Main branch"})"},
      {"Branch answer", branches_to_value({{"s1", "Main branch"}}).dump(),
       R"([{"name":"Main branch","storeId":"s1"}])"},
      {"NetworkTime", network_time_json(NetworkTime{1718000000123, -1500, 2}).dump(),
       R"({"realMs":1718000000123,"skewMs":-1500,"sources":2})"},
      {"NetworkTime none", network_time_json(std::nullopt).dump(), "null"},
      {"AppInfo", app_info_json({"Quorvex by Kelvo", "", "0.2.4", "M1-a-b-c", "https://owner.example"}).dump(),
       R"({"vendorCredit":"Quorvex by Kelvo","vendorWhatsapp":"","version":"0.2.4","machineId":"M1-a-b-c","ownerWebUrl":"https://owner.example"})"},
      {"BootProgress", boot_progress_json({true}).dump(), R"({"migrating":true})"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports the label of each differing
  // record.
  for (const GoldenRow& row : rows) EXPECT_EQ(row.text, row.expected) << row.record;
}

// A text that is not UTF-8 (a file or printer name) still gives a record text.
TEST(RecordWritersTest, TextThatIsNotUtf8IsReplacedNotFatal) {
  // The byte 0xFF cannot occur in UTF-8, so the device id is invalid text while the other members
  // are plain.
  CounterConfig c{"host", "ab", "dev-\xff", "s", "s1", "Shop", "Main", "Counter", 1};
  std::string text;
  // By default the JSON library throws when it is asked to print invalid UTF-8, so the writer has
  // to choose another way of handling such bytes. ASSERT stops here on a throw, as `text` would
  // still be empty and the search below would mean nothing.
  ASSERT_NO_THROW(text = counter_config_text(c));
  // EF BF BD is the UTF-8 form of U+FFFD, the replacement character. The search includes the key
  // and the closing quote, so it proves that the one bad byte became one replacement and that dev-
  // before it was kept.
  EXPECT_NE(text.find("\"deviceId\":\"dev-\xEF\xBF\xBD\""), std::string::npos) << text;
}

}  // namespace
}  // namespace qiv
