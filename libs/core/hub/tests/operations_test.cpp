// The hub's authenticate, hello, query and call on a real store: who is let in and what each
// refusal says, the once-a-minute last-seen record, the version handshake, counters' reads
// under the guard and the authorizer, and the commands a counter may run on the main PC.
#include "libs/core/hub/handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "libs/core/backup/folder.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/fiscal/credential.h"
#include "libs/core/keys/recovery_code.h"
#include "libs/core/keys/vault.h"
#include "libs/core/records/backup.h"
#include "libs/core/store/migrations_fingerprint.h"
#include "libs/core/testing/hub_store.h"
#include "libs/core/testing/sha256_text.h"
#include "libs/store_db/page_authorizer.h"

namespace qiv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::sha256_text_hex;

constexpr std::int64_t kT = 1'767'225'600'000;
const std::string kPeer = "192.168.1.20";
const std::string kSecret = std::string(32, 'a') + std::string(32, '1');  // every counter's, for brevity
const CounterIdentity kTill1{"dev-1", "Till 1"};

const std::string kNotPaired = "LAN_NOT_PAIRED This counter is not paired with the main PC. Pair it again.";
const std::string kRevoked = "LAN_REVOKED The owner removed this counter. Pair it again to use it.";
const std::string kNotReady = "LAN_NOT_READY The main PC is starting. Try again in a moment.";
const std::string kMainPcOnly = "MAIN_PC_ONLY This is done on the main PC";

template <class T>
std::string outcome(const Result<T, LanError>& r) {
  if (!r.ok()) return r.error().code + " " + r.error().message;
  if constexpr (std::is_same_v<T, CounterIdentity>) {
    return "identity " + r.value().device_id + " " + r.value().device_name;
  } else if constexpr (std::is_same_v<T, ordered_json>) {
    return r.value().dump();
  } else {
    return "answered";
  }
}

// The store of the hub tests with a main PC "Front Desk" and counters that all hold kSecret:
// Till 1 and Till 2, Old Till (removed), Cut Till (credentials revoked), a device whose id holds
// a line feed, and Far Till of another store.
class HubOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(store_.open());
    ASSERT_TRUE(log_.start(store_.root()));
    store_.exec(
        "INSERT INTO devices (id, store_id, name, kind, created_at, updated_at, deleted_at) VALUES "
        "('main-1', 'store-1', 'Front Desk', 'main', 1, 1, NULL), "
        "('dev-1', 'store-1', 'Till 1', 'counter', 1, 1, NULL), "
        "('dev-2', 'store-1', 'Till 2', 'counter', 1, 1, NULL), "
        "('dev-old', 'store-1', 'Old Till', 'counter', 1, 1, 5), "
        "('dev-cut', 'store-1', 'Cut Till', 'counter', 1, 1, NULL), "
        "('dev-' || char(10) || 'lf', 'store-1', 'Line Till', 'counter', 1, 1, NULL), "
        "('dev-far', 'store-2', 'Far Till', 'counter', 1, 1, NULL)");
    store_.exec("INSERT INTO device_credentials (device_id, secret_sha256, paired_at, revoked_at) "
                "SELECT id, '" + sha256_text_hex(kSecret) + "', 1, CASE id WHEN 'dev-cut' THEN 7 END FROM devices "
                "WHERE kind = 'counter'");
    hub_ = start_hub("0.2.4");
  }

  std::unique_ptr<HubHandler> start_hub(const std::string& version, CloudCommandBodies cloud = {}) {
    return std::make_unique<HubHandler>(version, std::string(64, 'c'), store_.cell(),
                                        HubClock{[this] { return now_.load(); }}, [this] { woken_ = true; },
                                        std::move(cloud));
  }

  std::string authenticate(const std::string& id, const std::string& secret, const std::string& peer = kPeer) {
    return outcome(hub_->authenticate(id, secret, peer));
  }

  std::string query(const std::string& sql, json params, const std::string& method) {
    return outcome(hub_->query(kTill1, QueryRequest{sql, std::move(params), method}));
  }

  std::string call(const std::string& command, json args = nullptr, const CounterIdentity& from = kTill1) {
    return outcome(hub_->call(from, CallRequest{command, std::move(args)}));
  }

  json seen(const std::string& id) {
    return store_.rows("SELECT last_seen_at, last_address FROM device_credentials WHERE device_id = '" + id + "'");
  }

  testing::HubStore store_;
  testing::LanWarnings log_;
  std::atomic<std::int64_t> now_{kT};
  std::atomic<bool> woken_{false};
  std::unique_ptr<HubHandler> hub_;
};

TEST_F(HubOperations, AuthenticateLetsInOnlyTheRightSecretOfALiveCounterOfThisStore) {
  struct Case {
    std::string id;
    std::string secret;
    std::string answer;
    std::vector<std::string> warnings;
  };
  const std::string wrong = "wrong device secret for dev-1 from " + kPeer;
  const std::vector<Case> cases = {
      {"dev-1", kSecret, "identity dev-1 Till 1", {}},
      {"dev-far", kSecret, kNotPaired, {}},  // the right secret, another store's device
      {"nobody", kSecret, kNotPaired, {}},
      {"DEV-1", kSecret, kNotPaired, {}},
      {"dev-old", "not it", kNotPaired, {"wrong device secret for dev-old from " + kPeer}},
      {"dev-old", kSecret, kRevoked, {}},
      {"dev-cut", "not it", kNotPaired, {"wrong device secret for dev-cut from " + kPeer}},
      {"dev-cut", kSecret, kRevoked, {}},
      {"dev-1", "", kNotPaired, {wrong}},
      {"dev-1", std::string(10 * 1024 * 1024, 'a'), kNotPaired, {wrong}},
      {"dev-1", kSecret.substr(0, 63), kNotPaired, {wrong}},
      {"dev-1", std::string(32, 'A') + std::string(32, '1'), kNotPaired, {wrong}},  // hashed as sent
      {"dev-1", sha256_text_hex(kSecret), kNotPaired, {wrong}},  // the stored hash is no secret
      // A device id from the counter cannot start a line of its own in the log.
      {"dev-\nlf", "not it", kNotPaired, {"wrong device secret for dev-\\nlf from " + kPeer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " / " + c.secret.substr(0, 70));
    EXPECT_EQ(authenticate(c.id, c.secret), c.answer);
    EXPECT_EQ(log_.take(), c.warnings);
  }
  // A lookup that fails vouches for no one.
  store_.exec("ALTER TABLE device_credentials RENAME TO credentials_elsewhere");
  EXPECT_EQ(authenticate("dev-1", kSecret), kNotPaired);
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(HubOperations, LastSeenIsWrittenAtMostOncePerMinutePerCounter) {
  ASSERT_EQ(authenticate("dev-1", kSecret, "192.168.1.20"), "identity dev-1 Till 1");
  EXPECT_EQ(seen("dev-1"), json::parse(R"([[1767225600000, "192.168.1.20"]])"));

  now_ = kT + 59'999;  // within the minute, from a new address: the old record stays
  ASSERT_EQ(authenticate("dev-1", kSecret, "192.168.1.77"), "identity dev-1 Till 1");
  EXPECT_EQ(seen("dev-1"), json::parse(R"([[1767225600000, "192.168.1.20"]])"));
  // Another counter's minute is its own.
  ASSERT_EQ(authenticate("dev-2", kSecret, "10.0.0.5"), "identity dev-2 Till 2");
  EXPECT_EQ(seen("dev-2"), json::parse(R"([[1767225659999, "10.0.0.5"]])"));

  now_ = kT + 60'000;
  ASSERT_EQ(authenticate("dev-1", kSecret, "192.168.1.77"), "identity dev-1 Till 1");
  EXPECT_EQ(seen("dev-1"), json::parse(R"([[1767225660000, "192.168.1.77"]])"));

  // A refused attempt records nothing.
  now_ = kT + 200'000;
  ASSERT_EQ(authenticate("dev-1", "not it", "10.9.9.9"), kNotPaired);
  EXPECT_EQ(seen("dev-1"), json::parse(R"([[1767225660000, "192.168.1.77"]])"));
}

TEST_F(HubOperations, FailedRecordWritesNeverRefuseTheCounter) {
  store_.exec("CREATE TRIGGER no_seen BEFORE UPDATE ON device_credentials BEGIN SELECT RAISE(ABORT, 'no'); END");
  store_.exec("CREATE TRIGGER no_version BEFORE UPDATE ON devices BEGIN SELECT RAISE(ABORT, 'no'); END");
  EXPECT_EQ(authenticate("dev-1", kSecret), "identity dev-1 Till 1");
  auto hello = hub_->hello(kTill1, Hello{"0.2.4", migrations_fingerprint()});
  ASSERT_TRUE(hello.ok()) << outcome(hello);
  EXPECT_EQ(hello.value().main_name, "Front Desk");
  // The mutexes were released on the way out: the next operations run.
  EXPECT_EQ(authenticate("dev-2", kSecret), "identity dev-2 Till 2");
}

TEST_F(HubOperations, HelloTellsWhichPcToUpdate) {
  const std::string ours = migrations_fingerprint();
  struct Case {
    std::string main;
    Hello hello;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"0.2.4", {"0.2.3", ours},
       "LAN_VERSION_MISMATCH This counter runs version 0.2.3; the main PC runs 0.2.4. Update this counter."},
      {"0.2.9", {"0.2.10", ours},
       "LAN_VERSION_MISMATCH The main PC runs an older version (0.2.9) than this counter (0.2.10). "
       "Update the main PC first."},
      {"0.2.4", {"0.2.4.0", ours},
       "LAN_VERSION_MISMATCH The main PC runs an older version (0.2.4) than this counter (0.2.4.0). "
       "Update the main PC first."},
      {"0.2.4.0", {"0.2.4", ours},
       "LAN_VERSION_MISMATCH This counter runs version 0.2.4; the main PC runs 0.2.4.0. Update this counter."},
      // Another text of an equal version: neither is less, so the main PC is named.
      {"0.2.4", {"0.2.04", ours},
       "LAN_VERSION_MISMATCH The main PC runs an older version (0.2.4) than this counter (0.2.04). "
       "Update the main PC first."},
      {"0.2.4", {"0.2.4", std::string(64, '0')},
       "LAN_VERSION_MISMATCH This counter's database version differs from the main PC's (0.2.4). "
       "Reinstall the same version on both."},
      {"0.2.4", {"0.2.4", ours}, "answered"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.main + " / " + c.hello.app_version);
    hub_ = start_hub(c.main);
    // Nothing of the handshake's refusals needs the database: they are answered while
    // another user holds its mutex.
    std::unique_lock busy(store_.cell()->mutex);
    if (c.answer == "answered") busy.unlock();
    EXPECT_EQ(outcome(hub_->hello(kTill1, c.hello)), c.answer);
  }
}

TEST_F(HubOperations, HelloAnswersTheMainPcAndRecordsTheCountersVersion) {
  store_.exec("UPDATE devices SET app_version = '0.2.3', updated_at = 1 WHERE id = 'dev-1'");
  auto hello = hub_->hello(kTill1, Hello{"0.2.4", migrations_fingerprint()});
  ASSERT_TRUE(hello.ok()) << outcome(hello);
  const HelloResponse& r = hello.value();
  EXPECT_EQ(std::make_tuple(r.server_time_ms, r.main_version, r.store_id, r.device_id, r.device_name, r.main_name),
            std::make_tuple(kT, std::string("0.2.4"), std::string("store-1"), std::string("dev-1"),
                            std::string("Till 1"), std::string("Front Desk")));
  EXPECT_EQ(store_.rows("SELECT app_version, updated_at FROM devices WHERE id = 'dev-1'"),
            json::parse(R"([["0.2.4", 1767225600000]])"));

  // The same version again leaves the row alone; without a live main PC row the name is "Main PC".
  store_.exec("UPDATE devices SET deleted_at = 9 WHERE id = 'main-1'");
  now_ = kT + 5;
  hello = hub_->hello(kTill1, Hello{"0.2.4", migrations_fingerprint()});
  ASSERT_TRUE(hello.ok()) << outcome(hello);
  EXPECT_EQ(hello.value().main_name, "Main PC");
  EXPECT_EQ(store_.rows("SELECT app_version, updated_at FROM devices WHERE id = 'dev-1'"),
            json::parse(R"([["0.2.4", 1767225600000]])"));
}

TEST_F(HubOperations, WithoutAnOpenStoreTheHubIsNotReady) {
  DbState& state = store_.cell()->state;
  const Hello same{"0.2.4", migrations_fingerprint()};

  state.store_id.reset();  // a connection, but not yet for a store
  EXPECT_EQ(authenticate("dev-1", kSecret), kNotReady);
  EXPECT_EQ(outcome(hub_->hello(kTill1, same)), kNotReady);

  state.store_id = testing::kStoreId;
  StoreConnectionPtr open = std::move(state.connection);
  EXPECT_EQ(authenticate("dev-1", kSecret), kNotReady);
  EXPECT_EQ(outcome(hub_->hello(kTill1, same)), kNotReady);
  EXPECT_EQ(query("SELECT 1", json::array(), "get"), kNotReady);
  // A command keeps its own answer, and its code.
  EXPECT_EQ(call("create_backup"), "DATABASE_LOCKED the database is not open yet");
  state.connection = std::move(open);
}

TEST_F(HubOperations, QueryAnswersReadsAsTheLocalCommandDoes) {
  const std::string typed = "SELECT id, 2.5, NULL, x'00ff', name FROM products WHERE id = ?1";
  for (const std::string method : {"all", "get", "values"}) {
    SCOPED_TRACE(method);
    auto local = query_json_text_for_page(store_.conn(), typed, json::array({"p1"}), *parse_query_method(method));
    ASSERT_TRUE(local.ok());
    EXPECT_EQ(query(typed, json::array({"p1"}), method), local.value());
  }
  EXPECT_EQ(query("SELECT name FROM products WHERE id = ?1", json::array({"p1"}), "get"), R"(["Panadol"])");
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(HubOperations, QueryRefusesBadMethodsAndEveryWrite) {
  const json before = store_.snapshot();
  struct Case {
    std::string sql;
    std::string method;
    std::string answer;
    std::vector<std::string> warnings;
  };
  const std::string pragma = "PRAGMA statements are not accepted from a counter";
  const std::vector<Case> cases = {
      {"SELECT 1", "ALL", "LAN_BAD_REQUEST unknown query method", {}},
      {"SELECT 1", "", "LAN_BAD_REQUEST unknown query method", {}},
      {"SELECT 1", "all ", "LAN_BAD_REQUEST unknown query method", {}},
      // The guard answers before the method is looked at.
      {"PRAGMA key = 'x'", "x", "LAN_STATEMENT_REFUSED Not accepted from a counter: " + pragma,
       {"refused from Till 1 (dev-1): query: " + pragma}},
      {"SELECT * FROM device_credentials", "all",
       "LAN_STATEMENT_REFUSED Not accepted from a counter: device_credentials is not accepted from a counter",
       {"refused from Till 1 (dev-1): query: device_credentials is not accepted from a counter"}},
  };
  {
    // None of these needs the database: they are answered while another user holds its mutex.
    std::unique_lock busy(store_.cell()->mutex);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.sql + " / " + c.method);
      EXPECT_EQ(query(c.sql, json::array(), c.method), c.answer);
      EXPECT_EQ(log_.take(), c.warnings);
    }
  }
  // Writes pass the guard and are stopped by the read-only check, whatever the method.
  for (const std::string sql : {"DELETE FROM products", "UPDATE batches SET batch_no = 'X'",
                                "INSERT INTO products (id, store_id, name, created_at, updated_at) "
                                "VALUES ('p9', 'store-1', 'New', 1, 1) RETURNING id"}) {
    SCOPED_TRACE(sql);
    const std::string answer = query(sql, json::array(), "run");
    EXPECT_EQ(answer.rfind("LAN_STATEMENT_REFUSED Not accepted from a counter: ", 0), 0u) << answer;
    const std::vector<std::string> warnings = log_.take();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("refused from Till 1 (dev-1): statement: ", 0), 0u) << warnings[0];
  }
  EXPECT_EQ(store_.snapshot(), before);
}

TEST_F(HubOperations, CallRunsOnlyTheCommandsACounterMaySend) {
  const std::filesystem::path backups = backups_dir(store_.cell()->state.data_dir);
  const std::size_t backups_before = list_backup_files(backups).size();  // the opening's own
  std::unique_lock busy(store_.cell()->mutex);  // refused before the database is looked at
  for (const std::string command : {"startup", "restore_backup", "nope", "", "db_query", "db_batch",
                                    "issue_recovery_code", "LIST_BACKUPS"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command), kMainPcOnly);
  }
  busy.unlock();
  EXPECT_EQ(list_backup_files(backups).size(), backups_before);
}

TEST_F(HubOperations, CreateBackupMakesAManualBackupAndLogsWhoAskedSafely) {
  const CounterIdentity odd{"dev-1", "Till 1\nINFO  qiv::lan: forged"};
  const std::string made = call("create_backup", nullptr, odd);
  const auto files = list_backup_files(backups_dir(store_.cell()->state.data_dir));
  std::vector<BackupEntry> manual;
  std::copy_if(files.begin(), files.end(), std::back_inserter(manual),
               [](const BackupEntry& e) { return e.kind == BackupKind::Manual; });
  ASSERT_EQ(manual.size(), 1u) << made;
  EXPECT_EQ(made, ordered_json(backup_entry_to_value(manual[0])).dump());
  EXPECT_EQ(log_.take_info(), std::vector<std::string>{"backup requested by Till 1\\nINFO  qiv::lan: forged"});

  // The list is the local command's list.
  EXPECT_EQ(call("list_backups"), ordered_json(backup_entries_to_value(files)).dump());
}

TEST_F(HubOperations, VerifyRecoveryCodeAnswersUnderTheHubsOwnLock) {
  EXPECT_EQ(call("verify_recovery_code", {{"code", "ABCD"}}), "false");  // no code set yet
  auto code = new_recovery_code();
  ASSERT_TRUE(code.ok());
  auto key = unlock_with_dpapi(store_.cell()->state.vault);
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(set_recovery_wrap(store_.cell()->state.vault, key.value(), code.value()).ok());

  struct Case {
    json args;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {json(nullptr), "false"},
      {json::object(), "false"},
      {{{"code", 12345}}, "false"},
      {{{"code", "not a code"}}, "false"},
      {{{"code", code.value()}}, "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(call("verify_recovery_code", c.args), c.answer);
  }
  // The hub let its lock go.
  std::unique_lock free(store_.cell()->mutex, std::try_to_lock);
  EXPECT_TRUE(free.owns_lock());
}

TEST_F(HubOperations, CloudCommandsShareTheLocalBodiesAndWakeTheWorkerForAcceptedWork) {
  DbState& state = store_.cell()->state;
  state.cloud_push.next_attempt_at = kT + 60'000;  // a push backing off
  state.cloud_push.last_answer_at = kT - 1;
  state.transfer_next_sync_at = kT + 60'000;
  auto local_status = [&] { return cloud_status_body(state, now_.load()).value().dump(); };

  // The status is the main PC's own, in the same form, at the hub's clock.
  const std::string status = call("cloud_status");
  EXPECT_EQ(status, local_status());
  EXPECT_EQ(json::parse(status)["state"], "hidden");
  EXPECT_TRUE(json::parse(status)["nextManualAt"].is_null());
  EXPECT_FALSE(woken_);

  // An accepted backup stamps the hub's time, ends the waits and wakes the worker.
  EXPECT_EQ(call("cloud_backup_now"), "null");
  EXPECT_TRUE(woken_.exchange(false));
  EXPECT_EQ(store_.scalar("SELECT value FROM app_meta WHERE key = 'cloud_last_manual_backup_at'"),
            std::to_string(kT));
  EXPECT_EQ(state.cloud_push.next_attempt_at, 0);
  EXPECT_EQ(state.cloud_push.last_answer_at, 0);
  EXPECT_EQ(state.transfer_next_sync_at, 0);

  // Inside the spacing: refused with its code, nothing stamped, the worker left asleep.
  now_ += 299'999;
  state.cloud_push.next_attempt_at = kT + 60'000;
  EXPECT_EQ(call("cloud_backup_now"),
            "CLOUD_BACKUP_TOO_SOON a manual backup was already made in this period; try again when the next one is "
            "allowed");
  EXPECT_FALSE(woken_);
  EXPECT_EQ(state.cloud_push.next_attempt_at, kT + 60'000);
  EXPECT_EQ(json::parse(call("cloud_status"))["nextManualAt"], kT + 300'000);

  EXPECT_EQ(call("cloud_sync_now"), "null");
  EXPECT_TRUE(woken_.exchange(false));
  EXPECT_EQ(state.cloud_push.next_attempt_at, 0);
  EXPECT_EQ(store_.scalar("SELECT value FROM app_meta WHERE key = 'cloud_last_manual_backup_at'"),
            std::to_string(kT));

  // A body's failure reaches the counter with its code, and wakes nothing.
  store_.exec("ALTER TABLE outbox_counts RENAME TO outbox_counts_elsewhere");
  EXPECT_EQ(call("cloud_status").rfind("DB_ERROR ", 0), 0u);
  EXPECT_FALSE(woken_);
}

TEST_F(HubOperations, FiscalConnectionAnswersTheMainPcsRecordOrTheDefault) {
  const std::filesystem::path file = fiscal_status_path(store_.cell()->state.data_dir);
  const std::string kDefault =
      R"({"stage":"not_started","sandbox":false,"needsKelvo":false,"rulebookVersion":0,"softwareRegistrationNo":null})";
  EXPECT_EQ(call("fiscal_connection"), kDefault);  // no file yet

  // The file's record in the command's key order, whatever order the file keeps.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"softwareRegistrationNo":"REG-9","rulebookVersion":3,"stage":"sandbox","sandbox":true})";
  const std::string record =
      R"({"stage":"sandbox","sandbox":true,"needsKelvo":false,"rulebookVersion":3,"softwareRegistrationNo":"REG-9"})";
  EXPECT_EQ(call("fiscal_connection"), record);
  EXPECT_EQ(call("fiscal_connection"), fiscal_connection_value(store_.cell()->state).dump());
  EXPECT_FALSE(woken_);

  std::ofstream(file) << R"({"stage":"live","stage":"sandbox"})";  // a key twice: unreadable
  EXPECT_EQ(call("fiscal_connection"), kDefault);
}

}  // namespace
}  // namespace qiv
