// Storing the cloud login on a real store: what each refusal leaves (the earlier cloud.json
// byte for byte, the push and transfer schedules as they were, no audit entry), and what a
// link does to a PC whose push was backing off.
#include "libs/core/cloud/link.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/core/testing/recovery_pc.h"
#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Every field of the push's memory and of the transfer schedule, as one comparable text.
std::string schedules(const DbState& s) {
  const CloudPushState& p = s.cloud_push;
  // Absent optionals become null, which keeps them apart from a zero. The keys are dumped in
  // sorted order, so equal states give equal texts. A field added to either schedule must be added
  // here too, or a change to it would go unnoticed.
  return Json{{"bisect", p.bisect_limit ? Json(*p.bisect_limit) : Json()},
              {"failure", p.last_failure ? Json(p.last_failure->message()) : Json()},
              {"next", p.next_attempt_at},
              {"answer", p.last_answer_at},
              {"failures", p.failures},
              {"again", p.push_again},
              {"transfer_next", s.transfer_next_sync_at},
              {"inbox_at", s.transfer_inbox_refresh_at},
              {"transfer_failures", s.transfer_sync_failures},
              {"inbox_empty_fetches", s.transfer_inbox_empty_fetches},
              {"watched", s.transfers_watched}}
      .dump();
}

class CloudLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(pc_.open("store-1")); }

  DbState& state() { return pc_.state(); }
  fs::path file() { return cloud_file_path(state().data_dir); }

  // A push that failed three times in a row and waits, and a transfer schedule mid-way.
  void backing_off() {
    // The values differ from those of a fresh DbState, so a reset and an untouched schedule cannot
    // look alike.
    state().cloud_push = CloudPushState{.bisect_limit = 25,
                                        .last_failure = CloudError::offline("connection refused"),
                                        .next_attempt_at = 9'000'000,
                                        .last_answer_at = 1'000,
                                        .failures = 3,
                                        .push_again = true};
    state().transfer_next_sync_at = 8'000'000;
    state().transfer_inbox_refresh_at = 7'000'000;
    state().transfer_sync_failures = 2;
    state().transfer_inbox_empty_fetches = 4;
    state().transfers_watched = true;
  }

  Json linked_rows() {
    // The tests index the answer by position, from row[0] for id to row[8] for created_at, so the
    // column order must stay.
    auto r = query_json_unguarded(*state().connection,
                                  "SELECT id, store_id, user_id, approved_by, entity, entity_id, details, device_id, "
                                  "created_at FROM audit_log WHERE action = 'backup.linked'",
                                  Json::array(), QueryMethod::All);
    EXPECT_TRUE(r.ok());
    return r.ok() ? Json::parse(r.value().dump()) : Json();
  }

  testing::RecoveryPc pc_;
  // The two logins differ in device, address and password but share the store, so either may be
  // linked to the open one.
  const DeviceCredentials old_login_{"device-old", "old@stand-in.test", "pw-old", "store-1"};
  const DeviceCredentials new_login_{"device-new", "new@stand-in.test", "pw-new", "store-1"};
};

TEST_F(CloudLinkTest, ARefusedLinkLeavesTheOldLoginAndBothSchedulesAsTheyWere) {
  // A first link gives the refusals something to damage: a login file and one audit entry.
  ASSERT_TRUE(link_cloud(state(), old_login_).ok());
  const Json audit_before = linked_rows();
  ASSERT_EQ(audit_before.size(), 1u);
  const std::string old_file = testing::read_file(file());

  struct Case {
    std::string name;
    std::function<void()> arrange;
    DeviceCredentials login;
    std::string code;
    std::function<void()> undo;
  };
  DeviceCredentials other_store = new_login_;
  other_store.store_id = "store-2";
  DeviceCredentials case_differs = new_login_;
  // Only the case of the letters differs, which shows that store ids are compared exactly.
  case_differs.store_id = "STORE-1";
  // Keeps the id that the first case takes out of the state until its undo puts it back.
  std::optional<std::string> store_id;
  const MachineSealer sealer = state().vault.sealer;
  // The link writes here before it replaces cloud.json. A folder with something in it at this path
  // makes that write fail, with the old file still untouched.
  const fs::path temp = file().string() + ".tmp";
  const std::vector<Case> cases = {
      {"no store open", [&] { store_id = std::exchange(state().store_id, std::nullopt); }, new_login_,
       "DATABASE_LOCKED", [&] { state().store_id = store_id; }},
      {"another store's login", [] {}, other_store, "STORE_MISMATCH", [] {}},
      {"the store id in another case", [] {}, case_differs, "STORE_MISMATCH", [] {}},
      {"the seal fails",
       [&] {
         // A plain file stands where the key's folder should be, so the sealer can neither read
         // nor create its key below it.
         testing::write_file(pc_.root() / "not-a-folder", "x");
         state().vault.sealer = MachineSealer(pc_.root() / "not-a-folder" / "machine.key");
       },
       new_login_, "VAULT_ERROR", [&] { state().vault.sealer = sealer; }},
      {"the temporary file cannot be written", [&] { fs::create_directories(temp / "inside"); }, new_login_,
       "IO_ERROR", [&] { fs::remove_all(temp); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backing_off();
    // Taken before the arrangement and compared after the undo, so that the case's own changes to
    // the state do not count.
    const std::string before = schedules(state());
    c.arrange();
    auto linked = link_cloud(state(), c.login);
    // The undo comes before the checks, because reading the login back needs the store id and the
    // working sealer.
    c.undo();
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().code, c.code);
    EXPECT_EQ(testing::read_file(file()), old_file);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(schedules(state()), before);
    EXPECT_EQ(linked_rows(), audit_before);
    // The old file is not only unchanged but can still be unsealed.
    EXPECT_EQ(load_cloud_credentials(state())->device_id, "device-old");
  }
}

TEST_F(CloudLinkTest, ALinkSealsTheLoginStartsBothSchedulesOverAndRecordsItself) {
  backing_off();
  ASSERT_TRUE(link_cloud(state(), new_login_).ok());

  const Json envelope = Json::parse(testing::read_file(file()));
  EXPECT_EQ(envelope["version"], 1);
  // The sealed login is text made of pairs of hex digits, at least one pair.
  EXPECT_TRUE(std::regex_match(envelope["sealed"].get<std::string>(), std::regex("([0-9a-f]{2})+")));
  auto loaded = load_cloud_credentials(state());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(serialize_device_credentials(*loaded), serialize_device_credentials(new_login_));

  // A successful link returns every field of both schedules to its starting value, so the failures
  // of the earlier login no longer delay the new one.
  EXPECT_EQ(schedules(state()), schedules(DbState{}));

  const Json rows = linked_rows();
  ASSERT_EQ(rows.size(), 1u);
  const Json& row = rows[0];
  // The pattern is that of a version 7 UUID: a 7 opens the third group, and 8, 9, a or b the
  // fourth.
  EXPECT_TRUE(std::regex_match(row[0].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << row[0];
  EXPECT_EQ(row[1], "store-1");
  EXPECT_TRUE(row[2].is_null() && row[3].is_null() && row[4].is_null() && row[5].is_null());
  // With nothing to tell, the details are an empty object, not null.
  EXPECT_EQ(row[6], "{}");
  EXPECT_TRUE(row[7].is_null());
  // The bound also checks the unit: a time in seconds would be about a thousand times smaller and
  // fail.
  EXPECT_GT(row[8].get<std::int64_t>(), 1'700'000'000'000);
}

TEST_F(CloudLinkTest, AnAuditEntryThatCannotBeWrittenLeavesTheLinkStanding) {
  // The WHEN clause limits the abort to the link's own entry. The login is already stored by then,
  // so losing the entry does not turn the link into a failure.
  pc_.exec("CREATE TEMP TRIGGER no_link_entry BEFORE INSERT ON main.audit_log "
           "WHEN NEW.action = 'backup.linked' BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  backing_off();
  ASSERT_TRUE(link_cloud(state(), new_login_).ok());
  EXPECT_EQ(load_cloud_credentials(state())->device_id, "device-new");
  EXPECT_EQ(schedules(state()), schedules(DbState{}));
  EXPECT_TRUE(linked_rows().empty());
}

}  // namespace
}  // namespace qiv
