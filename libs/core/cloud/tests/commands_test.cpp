// The cloud command bodies on a real store, where a write can fail half-way: a refused or
// failing command changes nothing (no stamp, no released rows, the waits kept), and without an
// open database the status still answers while the writes are refused.
#include "libs/core/cloud/commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libs/core/store/app_meta.h"
#include "libs/core/testing/recovery_pc.h"
#include "libs/store_db/query_json.h"

namespace qiv {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kNow = 1'740'830'400'000;

class CloudCommandBodiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(pc_.open("store-1"));
    pc_.exec("UPDATE outbox SET synced_at = 1");  // what opening the store wrote is not these tests'
  }

  DbState& state() { return pc_.state(); }
  // The result goes through its text so that it compares with literals parsed the same way. A
  // failed query fails the test and yields a null value.
  Json rows(const std::string& sql) {
    auto r = query_json_unguarded(*state().connection, sql, Json::array(), QueryMethod::All);
    EXPECT_TRUE(r.ok());
    return r.ok() ? Json::parse(r.value().dump()) : Json();
  }
  // None of the three values is zero, so both outcomes can be told apart: a command that ends the
  // waits turns all three to 0, and a refused one leaves them exactly as set here.
  void waiting() {
    state().cloud_push.next_attempt_at = kNow + 60'000;
    state().cloud_push.last_answer_at = kNow - 5;
    state().transfer_next_sync_at = kNow + 60'000;
  }
  std::vector<std::int64_t> waits() {
    return {state().cloud_push.next_attempt_at, state().cloud_push.last_answer_at, state().transfer_next_sync_at};
  }
  // Three unsent expense categories, two of them parked after refusals, and a parked one sent.
  void parked_rows() {
    // No outbox row is inserted here; the updates below find the ones that these four inserts
    // produced.
    pc_.exec("INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) VALUES "
             "('a', 'store-1', 'a', 1, 1), ('b', 'store-1', 'b', 1, 1), ('c', 'store-1', 'c', 1, 1), "
             "('d', 'store-1', 'd', 1, 1)");
    pc_.exec("UPDATE outbox SET parked = 1, attempts = 10 WHERE row_id IN ('a', 'b', 'd') AND synced_at IS NULL");
    // This must follow the parking above, which touches unsent rows only. The other way round, 'd'
    // would be sent but not parked, and the test could not show that a sent row keeps its mark.
    pc_.exec("UPDATE outbox SET synced_at = 2 WHERE row_id = 'd'");
  }

  testing::RecoveryPc pc_;
};

TEST_F(CloudCommandBodiesTest, RetryParkedReleasesOnlyUnsentParkedRowsAndEndsTheWaits) {
  parked_rows();
  waiting();
  state().cloud_push.push_again = true;
  auto released = cloud_retry_parked_body(state());
  ASSERT_TRUE(released.ok()) << released.error().message;
  // Rows 'a' and 'b' are released. Row 'c' was not parked and 'd' is already sent, so neither
  // counts.
  EXPECT_EQ(released.value(), 2);
  EXPECT_EQ(rows("SELECT row_id, parked, attempts FROM outbox WHERE row_id IN ('a', 'b', 'c', 'd') ORDER BY row_id"),
            Json::parse(R"([["a",0,0],["b",0,0],["c",0,0],["d",1,10]])"));
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_TRUE(state().cloud_push.push_again);  // not the command's to touch

  // Again with nothing parked: nothing released, the waits still end.
  waiting();
  EXPECT_EQ(cloud_retry_parked_body(state()).value(), 0);
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{0, 0, 0}));
}

TEST_F(CloudCommandBodiesTest, ACommandThatFailsChangesNothing) {
  parked_rows();
  // The stamp gives the first case a row for its UPDATE trigger to fire on. It lies far more than
  // the spacing before kNow, so the trigger alone can make that backup fail.
  ASSERT_TRUE(set_app_meta(state(), kCloudLastManualBackupAtKey, "1000").ok());
  struct Case {
    std::string name;
    std::string arrange;  // SQL making the body refuse or its write fail
    std::function<std::string()> run;
    std::string code;
  };
  // The cases run in order on one store. The first two let the command start and abort its write;
  // the third has it refused beforehand, with a stamp 299'999 ms old, one millisecond short of the
  // 300'000 ms spacing.
  const std::vector<Case> cases = {
      {"the stamp cannot be written",
       "CREATE TEMP TRIGGER t BEFORE UPDATE ON main.app_meta BEGIN SELECT RAISE(ABORT, 'no'); END",
       [&] {
         auto r = cloud_backup_now_body(state(), kNow);
         return r.ok() ? std::string("ok") : r.error().code;
       },
       "DB_ERROR"},
      {"the rows cannot be released",
       "CREATE TEMP TRIGGER t BEFORE UPDATE ON main.outbox BEGIN SELECT RAISE(ABORT, 'no'); END",
       [&] {
         auto r = cloud_retry_parked_body(state());
         return r.ok() ? std::string("ok") : r.error().code;
       },
       "DB_ERROR"},
      {"a backup inside the spacing",
       "UPDATE app_meta SET value = '" + std::to_string(kNow - 299'999) + "' WHERE key = 'cloud_last_manual_backup_at'",
       [&] {
         auto r = cloud_backup_now_body(state(), kNow);
         return r.ok() ? std::string("ok") : r.error().code;
       },
       "CLOUD_BACKUP_TOO_SOON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pc_.exec(c.arrange);
    waiting();
    // Both snapshots are taken after the arrangement, because the third case writes the stamp
    // itself.
    const Json meta = rows("SELECT value FROM app_meta WHERE key = 'cloud_last_manual_backup_at'");
    const Json outbox = rows("SELECT seq, parked, attempts FROM outbox ORDER BY seq");
    EXPECT_EQ(c.run(), c.code);
    // The waits end only with a successful write, so a failed command must leave the back-off in
    // force.
    EXPECT_EQ(waits(), (std::vector<std::int64_t>{kNow + 60'000, kNow - 5, kNow + 60'000}));
    EXPECT_EQ(rows("SELECT value FROM app_meta WHERE key = 'cloud_last_manual_backup_at'"), meta);
    EXPECT_EQ(rows("SELECT seq, parked, attempts FROM outbox ORDER BY seq"), outbox);
    // The trigger name is used again by the next case, so it has to go first. IF EXISTS covers the
    // third case, which creates none.
    pc_.exec("DROP TRIGGER IF EXISTS temp.t");
  }
}

// A stamp that cannot be read as a number counts as no earlier backup, and the successful command
// replaces it with kNow.
TEST_F(CloudCommandBodiesTest, AStampThatIsNotANumberAllowsABackupAtOnce) {
  ASSERT_TRUE(set_app_meta(state(), kCloudLastManualBackupAtKey, "soon").ok());
  ASSERT_TRUE(cloud_backup_now_body(state(), kNow).ok());
  EXPECT_EQ(get_app_meta(state(), kCloudLastManualBackupAtKey), std::to_string(kNow));
}

TEST_F(CloudCommandBodiesTest, WithoutAnOpenDatabaseTheStatusAnswersAndTheWritesAreRefused) {
  // Both the connection and the store id are cleared, which is the state of a PC whose database is
  // not open.
  state().connection.reset();
  state().store_id.reset();
  auto status = cloud_status_body(state(), kNow);
  ASSERT_TRUE(status.ok()) << status.error().message;
  Json value = Json::parse(status.value().dump());
  value.erase("configured");  // the process environment's
  EXPECT_EQ(value, Json::parse(R"({"lastError":null,"lastPushAt":null,"linked":false,"nextManualAt":null,
                                   "parked":0,"pending":0,"state":"hidden","syncIntervalSecs":300})"));
  waiting();
  EXPECT_EQ(cloud_backup_now_body(state(), kNow).error().code, "DATABASE_LOCKED");
  EXPECT_EQ(cloud_retry_parked_body(state()).error().code, "DATABASE_LOCKED");
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{kNow + 60'000, kNow - 5, kNow + 60'000}));
  // Ending the waits touches memory alone here, so this command succeeds where the two that write
  // to the store are refused.
  ASSERT_TRUE(cloud_sync_now_body(state()).ok());
  EXPECT_EQ(waits(), (std::vector<std::int64_t>{0, 0, 0}));
}

}  // namespace
}  // namespace qiv
