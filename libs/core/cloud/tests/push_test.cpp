/*
 * Drives the outbox push and the worker's whole pass on a real store, against a scripted cloud and
 * with times chosen by each test. Some tests call next_push_batch and apply_push_result by hand to
 * look at the batch between them; others run cloud_sync_pass and read the requests the cloud
 * recorded. The login has to be both stored on the PC and known to the cloud, which SetUp sees to.
 * The last two tests replace the transfer seams and keep the push from being due, so that only the
 * transfer part is at work.
 */
#include "libs/core/cloud/push.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/backup/service.h"
#include "libs/core/cloud/commands.h"
#include "libs/core/cloud/status.h"
#include "libs/core/cloud/sync.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/store/app_meta.h"
#include "libs/core/testing/cloud_login.h"
#include "libs/core/testing/file_bytes.h"
#include "libs/core/testing/recovery_pc.h"
#include "libs/store_db/query_json.h"
#include "libs/test_support/cloud_stand_in.h"
#include "libs/test_support/tls_stand_in.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using stand_in::ScriptedAnswer;

constexpr const char* kAnonKey = "anon-key-of-the-push-tests";
constexpr const char* kPushPath = "/functions/v1/sync_push";
constexpr std::int64_t kStart = 1'740'830'400'000;

class CloudPushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(pc_.open("store-1"));
    // The log goes into this test's own folder, where log_text reads it.
    ASSERT_TRUE(redirect_logger_for_tests(pc_.root()));
    exec("UPDATE outbox SET synced_at = 1");  // what opening the store wrote is not these tests'
    ASSERT_TRUE(write_cloud_credentials(state(), login_).ok());
    cloud_.add_login(login_.store_id, login_.email, login_.password);
  }

  DbState& state() { return pc_.state(); }
  void exec(const std::string& sql) { pc_.exec(sql); }
  Json rows(const std::string& sql) {
    auto r = query_json_unguarded(*state().connection, sql, Json::array(), QueryMethod::All);
    EXPECT_TRUE(r.ok());
    return r.ok() ? Json::parse(r.value().dump()) : Json();
  }
  std::int64_t scalar(const std::string& sql) { return rows(sql)[0][0].get<std::int64_t>(); }

  // A category written as the page writes it: the table's trigger adds its outbox row.
  std::int64_t category(const std::string& id) {
    exec("INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) VALUES ('" + id +
         "', 'store-1', '" + id + "', 1000, 2000)");
    // The highest seq belongs to the row just added, provided nothing else writes to the outbox in
    // between.
    return scalar("SELECT max(seq) FROM outbox");
  }
  std::int64_t rename(const std::string& id, const std::string& name) {
    // The time goes up by one, so the first rename of a category turns 2000 into 2001. The batch
    // test recognises the newer payload by it.
    exec("UPDATE expense_categories SET name = '" + name + "', updated_at = updated_at + 1 WHERE id = '" + id + "'");
    return scalar("SELECT max(seq) FROM outbox");
  }
  std::int64_t raw_row(const std::string& row_id, const std::string& payload) {
    // Writing to the outbox directly allows payloads that the table's trigger would not produce,
    // such as broken JSON.
    exec("INSERT INTO outbox (table_name, row_id, op, payload, created_at) VALUES ('expense_categories', '" + row_id +
         "', 'insert', '" + payload + "', 1)");
    return scalar("SELECT max(seq) FROM outbox");
  }
  bool synced(std::int64_t seq) {
    return !rows("SELECT synced_at FROM outbox WHERE seq = " + std::to_string(seq))[0][0].is_null();
  }

  // An empty answer stands for nothing to send. An error also comes back empty, but has already
  // failed the test.
  std::optional<PushBatch> next(std::int64_t now) {
    auto batch = next_push_batch(state(), now);
    EXPECT_TRUE(batch.ok()) << (batch.ok() ? "" : batch.error().message);
    return batch.ok() ? std::move(batch).value() : std::nullopt;
  }

  // One pass of the worker at `now`.
  bool pass(std::int64_t now) {
    // Only the clock is replaced, so the transfer steps run as in the program. The caller must not
    // hold mutex_, since the pass locks it itself.
    CloudSyncSeams seams = default_cloud_sync_seams();
    seams.now = [now] { return now; };
    return cloud_sync_pass(mutex_, state(), *client_, seams);
  }
  std::vector<std::size_t> pushed_sizes() {
    std::vector<std::size_t> sizes;
    for (const auto& r : cloud_.requests()) {
      // Other requests reach the cloud too; only those to the push path carry rows.
      if (r.path == kPushPath) sizes.push_back(Json::parse(r.body)["rows"].size());
    }
    return sizes;
  }
  std::string log_text() {
    // Lines may still be waiting in the logger, so they are written out before the file is read.
    flush_log();
    return testing::read_file(logs_dir(pc_.root()) / "app.log");
  }

  testing::RecoveryPc pc_;
  std::mutex mutex_;
  DeviceCredentials login_{"device-1", "till@stand-in.test", "pw-of-the-push", "store-1"};
  // Declared before client_, whose initialiser asks it for the address and the CA file; members
  // are initialised in the order of their declaration.
  stand_in::CloudStandIn cloud_{{.anon_key = kAnonKey}};
  std::unique_ptr<CloudClient> client_ = std::make_unique<CloudClient>(
      CloudConfig{cloud_.base_url(), kAnonKey},
      new_cloud_http_agent({.env = nullptr, .extra_ca_file = cloud_.ca_file().string()}));
};

TEST_F(CloudPushTest, ABatchSkipsSupersededRowsAndParksPayloadsThatAreNotObjects) {
  // Each rename adds a second, newer row for the same category, so a1 is superseded by a2 and c1
  // by c2.
  const std::int64_t a1 = category("A"), a2 = rename("A", "A2"), b = category("B");
  const std::int64_t c1 = category("C"), c2 = rename("C", "C2");
  exec("UPDATE outbox SET parked = 1 WHERE seq = " + std::to_string(c2));  // a parked twin still supersedes
  // One payload does not parse at all; the other two are valid JSON but not objects.
  const std::int64_t bad_open = raw_row("x", R"({"a":)"), bad_array = raw_row("y", "[1]"), bad_number = raw_row("z", "5");

  auto batch = next(kStart);
  ASSERT_TRUE(batch);
  // Nothing of C is sent: its newer row is parked and its older one superseded. The seqs run
  // upwards, and rows[i] belongs to seqs[i].
  EXPECT_EQ(batch->seqs, (std::vector<std::int64_t>{a2, b}));
  EXPECT_FALSE(batch->retry_only);
  EXPECT_EQ(batch->rows[0].table_name, "expense_categories");
  EXPECT_EQ(batch->rows[0].id, "A");
  EXPECT_EQ(batch->rows[0].updated_at, 2001);
  // Superseded rows are marked as synced although they were not sent, so they no longer wait.
  EXPECT_TRUE(synced(a1));
  EXPECT_TRUE(synced(c1));
  EXPECT_FALSE(synced(c2));
  for (std::int64_t seq : {bad_open, bad_array, bad_number}) {
    EXPECT_EQ(rows("SELECT parked, last_error FROM outbox WHERE seq = " + std::to_string(seq))[0],
              Json::array({1, "payload is not a JSON object"}));
    EXPECT_NE(log_text().find("outbox row " + std::to_string(seq) + " not sent: its payload is not a JSON object"),
              std::string::npos);
  }
  EXPECT_EQ(batch->pending, 2);  // the two rows sent; the parked ones wait no more
}

TEST_F(CloudPushTest, RowTimesComeFromUpdatedAtElseCreatedAtWhenWhole) {
  struct Case {
    const char* payload;
    std::int64_t updated_at;
  };
  // A whole updated_at wins, even a negative one. The fraction 1.5 and the text "7" are passed
  // over for created_at. The number 18446744073709551615 is 2^64 - 1, too large for a signed
  // 64-bit value, and gives 0 instead of wrapping round to -1.
  for (const Case& c : std::vector<Case>{{R"({"updated_at":-5})", -5},
                                         {R"({"updated_at":1.5,"created_at":1000})", 1000},
                                         {R"({"updated_at":"7","created_at":8})", 8},
                                         {R"({"updated_at":18446744073709551615})", 0},
                                         {R"({})", 0},
                                         {"[1]", 0},
                                         {"not json", 0}}) {
    const OutboxPushRow row = outbox_row_updated_at(3, "t", "r", c.payload);
    EXPECT_EQ(row.updated_at, c.updated_at) << c.payload;
    EXPECT_EQ(row.seq, 3);
  }
  // A payload that does not parse becomes null and raises no error; refusing it is left to the
  // building of the batch.
  EXPECT_TRUE(outbox_row_updated_at(1, "t", "r", "not json").payload.is_null());
}

TEST_F(CloudPushTest, TwoHundredAtATimeThenTheRestAndARetriedRowOnlyWhenNothingFreshWaits) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
       "INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) "
       "SELECT printf('c%03d', i), 'store-1', printf('c%03d', i), 1, 2 FROM n");
  // The oldest waiting row is made the retried one, so plain seq order would put it first in the
  // batch.
  const std::int64_t retried = scalar("SELECT min(seq) FROM outbox WHERE synced_at IS NULL");
  exec("UPDATE outbox SET attempts = 1 WHERE seq = " + std::to_string(retried));

  auto first = next(kStart);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->rows.size(), 200u);
  // The count covers every waiting row, the retried one included, and not only the 200 in the
  // batch.
  EXPECT_EQ(first->pending, 250);
  EXPECT_EQ(std::ranges::count(first->seqs, retried), 0);
  ASSERT_TRUE(apply_push_result(state(), *first, SyncPushAnswer{200, std::nullopt}, kStart).value());
  // A full batch suggests that more is waiting. This flag lets the second batch go one millisecond
  // later, without waiting for the interval.
  EXPECT_TRUE(state().cloud_push.push_again);

  auto second = next(kStart + 1);
  ASSERT_TRUE(second);
  // Of the 250 rows 200 are sent and one is held back as retried, which leaves 49. That is less
  // than a full batch, so its answer does not ask for another pass.
  EXPECT_EQ(second->rows.size(), 49u);
  ASSERT_FALSE(apply_push_result(state(), *second, SyncPushAnswer{49, std::nullopt}, kStart + 1).value());

  // Nothing fresh left: the retried row goes alone once the push is due again.
  EXPECT_FALSE(next(kStart + 2));
  // The default interval of 300 s counts from the last answer, at kStart + 1. This is therefore
  // the first millisecond at which a push is due again.
  auto retry = next(kStart + 1 + 300'000);
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->seqs, std::vector<std::int64_t>{retried});
  EXPECT_TRUE(retry->retry_only);
}

TEST_F(CloudPushTest, QuietTenMinutesBringsAnEmptyPushThatReportsTheWaitingRows) {
  auto first = next(kStart);  // nothing waits: the first pass of a run still reports
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->rows.empty());
  ASSERT_TRUE(apply_push_result(state(), *first, SyncPushAnswer{}, kStart).ok());
  // With an interval of a whole day, only the ten-minute limit can be the reason for the push
  // below.
  ASSERT_TRUE(set_app_meta(state(), kCloudSyncIntervalSecsKey, "86400").ok());
  category("A");
  exec("UPDATE outbox SET attempts = 1 WHERE synced_at IS NULL");  // only a retried row waits

  // One millisecond short of ten minutes after the last answer, nothing goes out.
  EXPECT_FALSE(next(kStart + 599'999));
  auto quiet = next(kStart + 600'000);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->rows.empty());
  // The push is a report and not a retry: the waiting row is counted in `pending` but not sent,
  // and the batch limit stays at its full 200.
  EXPECT_FALSE(quiet->retry_only);
  EXPECT_EQ(quiet->pending, 1);
  EXPECT_EQ(quiet->limit, 200u);
}

TEST_F(CloudPushTest, ARefusedBatchIsHalvedUntilTheRowStandsAloneAndItsTenthRefusalParksIt) {
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230) "
       "INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) "
       "SELECT printf('c%03d', i), 'store-1', printf('c%03d', i), 1, 2 FROM n");
  // From here on the cloud refuses any batch that contains c001, the oldest row.
  cloud_.call("poisonRow", Json::array({"expense_categories", "c001"}));
  // A pass that answers true wants to run again at once, so the loop goes on until there is
  // nothing more to send without waiting.
  std::int64_t now = kStart;
  while (pass(now)) now += 1;
  // Halving rounds down: 200, 100, 50, 25, 12, 6, 3, 1. Once c001 has been refused alone it counts
  // as retried and steps aside, and the limit returns to 200. The other 229 rows then go as 200
  // and 29.
  EXPECT_EQ(pushed_sizes(), (std::vector<std::size_t>{200, 100, 50, 25, 12, 6, 3, 1, 200, 29}));
  const Json refused = rows("SELECT attempts, last_error, parked FROM outbox WHERE row_id = 'c001'")[0];
  // One attempt after eight refusals: a refusal counts against a row only when the row was sent
  // alone.
  EXPECT_EQ(refused, Json::array({1, "row expense_categories/c001 rejected", 0}));
  EXPECT_EQ(scalar("SELECT count(*) FROM outbox WHERE synced_at IS NULL"), 1);
  EXPECT_NE(log_text().find("row refused by the cloud: row expense_categories/c001 rejected"), std::string::npos);

  // Alone, refused again and again: the tenth refusal parks it.
  exec("UPDATE outbox SET attempts = 9 WHERE row_id = 'c001'");
  // Clears the recorded requests, so the sizes below are those of the next pass alone. The row is
  // still refused afterwards.
  cloud_.reset();
  EXPECT_FALSE(pass(now + 300'000));
  EXPECT_EQ(pushed_sizes(), std::vector<std::size_t>{1});
  EXPECT_EQ(rows("SELECT attempts, parked FROM outbox WHERE row_id = 'c001'")[0], Json::array({10, 1}));
  auto status = cloud_status(state(), now);
  EXPECT_EQ(status->state, CloudState::Attention);
  EXPECT_EQ(status->parked, 1);
}

TEST_F(CloudPushTest, FailuresBackOffDoublingToTenMinutesAndAMovedLoginPausesTenMinutes) {
  // Connections to this address are refused, so each push fails as offline without reaching the
  // scripted cloud.
  CloudClient unreachable(CloudConfig{stand_in::refused_url(), kAnonKey}, new_cloud_http_agent({.env = nullptr}));
  category("A");
  std::int64_t now = kStart;
  std::vector<std::int64_t> waits;
  for (int i = 0; i < 7; ++i) {
    auto batch = next(now);
    ASSERT_TRUE(batch);
    auto outcome = push_outbox_rows(unreachable, batch->credentials, batch->rows, std::nullopt, batch->pending);
    ASSERT_FALSE(outcome.ok());
    ASSERT_FALSE(apply_push_result(state(), *batch, outcome, now).value());
    // The wait holds to the millisecond: just before its end no batch is given out, and the next
    // round starts exactly at its end.
    EXPECT_FALSE(next(state().cloud_push.next_attempt_at - 1));
    waits.push_back(state().cloud_push.next_attempt_at - now);
    now = state().cloud_push.next_attempt_at;
  }
  // The wait starts at 30 s and doubles with each failure. The sixth would be 960 s and is cut to
  // 600 s, where it stays.
  EXPECT_EQ(waits, (std::vector<std::int64_t>{30'000, 60'000, 120'000, 240'000, 480'000, 600'000, 600'000}));
  const std::string log = log_text();
  for (int i = 1; i <= 7; ++i) EXPECT_NE(log.find("push failed (" + std::to_string(i) + " in a row): offline: "), std::string::npos);
  EXPECT_EQ(cloud_status(state(), now)->last_error, "OFFLINE");

  // Another PC took the link: ten minutes' pause, the failures kept; back, the waiting rows
  // are pushed at once.
  cloud_.add_login("store-1", "other@stand-in.test", "pw");
  // The cloud now has another login for the same store, so it answers this PC's push as coming
  // from an inactive device.
  EXPECT_FALSE(pass(now));
  EXPECT_EQ(state().cloud_push.next_attempt_at, now + 600'000);
  // Still seven: the inactive login brings a fixed pause and is not counted as one more failure in
  // the row.
  EXPECT_EQ(state().cloud_push.failures, 7u);
  EXPECT_EQ(cloud_status(state(), now)->state, CloudState::Attention);
  EXPECT_EQ(cloud_status(state(), now)->last_error, "DEVICE_INACTIVE");
  cloud_.add_login("store-1", login_.email, login_.password);
  cloud_.reset();
  // One millisecond before the pause ends, even the restored login makes no request.
  EXPECT_FALSE(pass(now + 599'999));
  EXPECT_TRUE(cloud_.requests().empty());
  category("B");
  // Two rows are far from a full batch, after which a pass would normally answer false. A push
  // that succeeds after the pause asks for another pass all the same.
  EXPECT_TRUE(pass(now + 600'000));  // rows were waiting when the login came back
  EXPECT_EQ(state().cloud_push.failures, 0u);
  EXPECT_EQ(cloud_status(state(), now + 600'000)->state, CloudState::Ok);
}

TEST_F(CloudPushTest, TheIntervalIsStoredOnlyWhenAllowedAndTheLastPushOnlyWithRows) {
  cloud_.call("setSyncInterval", Json::array({900}));
  EXPECT_FALSE(pass(kStart));  // an empty push
  // An interval of 900 s is not among those allowed, so the cloud's value is dropped and nothing
  // is stored. The time of the last push is missing for another reason: the push carried no rows.
  EXPECT_FALSE(get_app_meta(state(), kCloudSyncIntervalSecsKey));
  EXPECT_FALSE(get_app_meta(state(), kCloudLastPushAtKey));
  cloud_.call("setSyncInterval", Json::array({3600}));
  category("A");
  // The refused interval left the default of 300 s in force, so the next push is due exactly now.
  EXPECT_FALSE(pass(kStart + 300'000));
  EXPECT_EQ(get_app_meta(state(), kCloudSyncIntervalSecsKey), "3600");
  EXPECT_EQ(get_app_meta(state(), kCloudLastPushAtKey), std::to_string(kStart + 300'000));
}

TEST_F(CloudPushTest, ALostAnswerSendsTheSameRowsAgainAndTheCloudHoldsEachOnce) {
  category("A");
  category("B");
  // The cloud receives and keeps the rows, but its answer does not arrive, so the PC must take the
  // push as failed.
  cloud_.call("dropNextPushAnswers", Json::array({1}));
  EXPECT_FALSE(pass(kStart));
  EXPECT_EQ(scalar("SELECT count(*) FROM outbox WHERE synced_at IS NULL"), 2);
  // The failure set a back-off, and this pass runs at the first moment it allows.
  EXPECT_FALSE(pass(state().cloud_push.next_attempt_at));
  std::vector<std::string> bodies;
  for (const auto& r : cloud_.requests()) {
    if (r.path == kPushPath) bodies.push_back(r.body);
  }
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], bodies[1]);  // the same seqs, tables and ids
  // Two rows after two deliveries of two: the second delivery replaced the first instead of adding
  // to it.
  EXPECT_EQ(cloud_.call("storeRows", Json::array({"store-1"})).size(), 2u);
  EXPECT_EQ(scalar("SELECT count(*) FROM outbox WHERE synced_at IS NULL"), 0);
}

TEST_F(CloudPushTest, NoLockIsHeldWhileAPushTravels) {
  category("A");
  // The cloud keeps its answer back until release is called, which holds the pass in the middle of
  // its request.
  cloud_.call("holdNextPushAnswers", Json::array({1}));
  std::atomic<bool> done{false};
  std::jthread worker([&] {
    pass(kStart);
    done = true;
  });
  // The mutex is tried only once the request has arrived. Earlier, the pass could still be
  // building its batch under the lock.
  cloud_.wait_for_requests(1, kPushPath);
  ASSERT_TRUE(mutex_.try_lock());  // the pass waits on the network, not holding the store
  mutex_.unlock();
  EXPECT_FALSE(done.load());
  // The worker is joined at the end of the scope, so the answer has to be let go before then.
  EXPECT_EQ(cloud_.release(kPushPath), 1);
}

TEST_F(CloudPushTest, APassWithAClosedStoreOrBackingOffMakesNoRequest) {
  category("A");
  // The next attempt lies one millisecond ahead, the smallest back-off there can be.
  state().cloud_push.next_attempt_at = kStart + 1;
  EXPECT_FALSE(pass(kStart));
  state().cloud_push.next_attempt_at = 0;
  // The connection is set aside, not closed, so the same store comes back when it is returned.
  auto connection = std::move(state().connection);
  EXPECT_FALSE(pass(kStart));
  EXPECT_TRUE(cloud_.requests().empty());
  state().connection = std::move(connection);
  EXPECT_FALSE(pass(kStart));
  // The row goes out at the same kStart, which shows that the two passes before it left no wait
  // behind.
  EXPECT_EQ(pushed_sizes(), std::vector<std::size_t>{1});
}

TEST_F(CloudPushTest, TheStatusSaysWhatTheLinkTheOutboxAndTheLastFailureShow) {
  struct Row {
    const char* what;
    std::function<void()> arrange;
    CloudState state;
    std::int64_t pending;
    std::optional<std::string> last_error;
    std::int64_t interval = 300;
  };
  int made = 0;
  // Categories stay in the store from case to case, so the running number keeps their ids from
  // clashing.
  auto waiting = [&](int n) {
    for (int i = 0; i < n; ++i) category("w" + std::to_string(made++));
  };
  // Only the failure is set, without a back-off, because the status judges the kind of failure and
  // not the wait.
  auto failed = [this](CloudError e) { state().cloud_push.last_failure = std::move(e); };
  // The cases fix the order of the tests behind the state word. A parked row outweighs an
  // unreachable cloud, although the last error still says OFFLINE. A refused batch shows as
  // uploading, since its rows are still on their way. A stored interval of 45 s is not allowed and
  // reads as the default 300.
  const std::vector<Row> rows = {
      {"nothing waiting", [] {}, CloudState::Ok, 0, std::nullopt},
      {"twelve waiting", [&] { waiting(12); }, CloudState::Uploading, 12, std::nullopt},
      {"unreachable, three waiting", [&] { waiting(3); failed(CloudError::offline("x")); }, CloudState::Offline, 3,
       "OFFLINE"},
      {"server error", [&] { waiting(3); failed(CloudError::server("x")); }, CloudState::Offline, 3, "SERVER"},
      {"another PC took the link", [&] { failed(CloudError::device_inactive()); }, CloudState::Attention, 0,
       "DEVICE_INACTIVE"},
      {"a parked row, unreachable",
       [&] {
         waiting(1);
         exec("UPDATE outbox SET parked = 1 WHERE synced_at IS NULL");
         failed(CloudError::offline("x"));
       },
       CloudState::Attention, 0, "OFFLINE"},
      {"a batch refused, rows waiting", [&] { waiting(2); failed(CloudError::bad_rows("x")); }, CloudState::Uploading, 2,
       "BAD_ROWS"},
      {"a day's interval", [&] { ASSERT_TRUE(set_app_meta(state(), kCloudSyncIntervalSecsKey, "43200").ok()); },
       CloudState::Ok, 0, std::nullopt, 43200},
      {"an interval not allowed", [&] { ASSERT_TRUE(set_app_meta(state(), kCloudSyncIntervalSecsKey, "45").ok()); },
       CloudState::Ok, 0, std::nullopt, 300},
      {"another store's login", [&] {
         // A second state over the same folder, with the same sealer, writes a login for store-2
         // into the shared file. The open store is store-1, so the PC counts as not linked, while
         // its waiting row is still counted.
         DbState other = new_service_state(state().data_dir, {}, MachineId{});
         other.vault.sealer = state().vault.sealer;
         other.store_id = "store-2";
         ASSERT_TRUE(write_cloud_credentials(other, testing::cloud_login_for("store-2")).ok());
         waiting(1);
       },
       CloudState::Hidden, 1, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each case starts from an outbox with nothing waiting or parked, the right login, no stored
    // interval and a fresh push state, so the order of the cases does not matter.
    exec("UPDATE outbox SET synced_at = 1, parked = 0 WHERE synced_at IS NULL OR parked = 1");
    ASSERT_TRUE(write_cloud_credentials(state(), login_).ok());
    ASSERT_TRUE(set_app_meta(state(), kCloudSyncIntervalSecsKey, std::nullopt).ok());
    state().cloud_push = CloudPushState{};
    row.arrange();
    auto status = cloud_status(state(), kStart);
    ASSERT_TRUE(status.ok());
    EXPECT_FALSE(status->configured);  // no cloud settings in the tests' environment
    EXPECT_EQ(status->linked, row.state != CloudState::Hidden);
    EXPECT_EQ(status->state, row.state);
    EXPECT_EQ(status->pending, row.pending);
    EXPECT_EQ(status->last_error, row.last_error);
    EXPECT_EQ(status->sync_interval_secs, row.interval);
  }

  // The last push with rows is stored; the last failure is this run's alone.
  ASSERT_TRUE(set_app_meta(state(), kCloudLastPushAtKey, std::to_string(kStart - 5)).ok());
  // The last manual backup was one second ago. The spacing of 300'000 ms counts from that stamp,
  // which puts the next one 299 seconds after kStart.
  ASSERT_TRUE(set_app_meta(state(), kCloudLastManualBackupAtKey, std::to_string(kStart - 1000)).ok());
  state().cloud_push.last_failure = CloudError::offline("x");
  EXPECT_EQ(cloud_status(state(), kStart)->last_push_at, kStart - 5);
  EXPECT_EQ(cloud_status(state(), kStart)->next_manual_at, kStart - 1000 + 300'000);
  state().cloud_push = CloudPushState{};  // as after a restart
  EXPECT_EQ(cloud_status(state(), kStart)->last_push_at, kStart - 5);
  EXPECT_EQ(cloud_status(state(), kStart)->last_error, std::nullopt);

  // A closed store: nothing read, the last failure still shown.
  state().cloud_push.last_failure = CloudError::server("x");
  auto connection = std::move(state().connection);
  auto closed = cloud_status(state(), kStart);
  ASSERT_TRUE(closed.ok());
  // The last push time set above reads as null here, because it lies in the closed database. The
  // failure lies in memory and is still there.
  EXPECT_EQ(cloud_status_to_value(closed.value()),
            Json::parse(R"({"configured":false,"lastError":"SERVER","lastPushAt":null,"linked":false,
                            "nextManualAt":null,"parked":0,"pending":0,"state":"hidden","syncIntervalSecs":300})"));
  state().connection = std::move(connection);
}

// The status's counts beside a plain count of the outbox, through the program's own writers of
// the outbox: pushes that supersede, park, halve and count refusals, the release of parked
// rows, and the trims of a linked and of an unlinked PC.
TEST_F(CloudPushTest, TheStatusCountsStayExactThroughEveryWriterOfTheOutbox) {
  // Compares the counts the status reports with sums over the unsent rows. COALESCE is needed
  // because SUM over no rows is NULL, not 0.
  auto counts_agree = [&](std::int64_t now) {
    auto status = cloud_status(state(), now);
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(Json::array({status->pending, status->parked}),
              rows("SELECT COALESCE(SUM(parked = 0), 0), COALESCE(SUM(parked = 1), 0) FROM outbox "
                   "WHERE synced_at IS NULL")[0]);
  };
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 230) "
       "INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) "
       "SELECT printf('c%03d', i), 'store-1', printf('c%03d', i), 1, 2 FROM n");
  // Renames c002, c005 and so on up to c038, thirteen in all. Each leaves an older unsent row
  // behind for the push to mark as superseded.
  for (int i = 2; i <= 40; i += 3) {
    const std::string id = std::string("c0") + (i < 10 ? "0" : "") + std::to_string(i);
    rename(id, id + " renamed");
  }
  raw_row("x", "[1]");
  cloud_.call("poisonRow", Json::array({"expense_categories", "c001"}));
  std::int64_t now = kStart;
  counts_agree(now);
  while (pass(now)) {
    // Checked after each pass, so a count that drifts during the halving shows at once and cannot
    // be evened out by a later step.
    counts_agree(now);
    now += 1;
  }
  counts_agree(now);
  EXPECT_EQ(cloud_status(state(), now)->pending, 1);  // the refused row, retried later

  // With nine attempts already counted, the next refusal is the tenth and parks the row.
  exec("UPDATE outbox SET attempts = 9 WHERE row_id = 'c001'");
  EXPECT_FALSE(pass(now + 300'000));
  counts_agree(now);
  EXPECT_EQ(cloud_status(state(), now)->parked, 2);  // the refused row and the array

  ASSERT_TRUE(cloud_retry_parked_body(state()).ok());
  counts_agree(now);
  // Both released rows wait again, the array as well: its payload is judged anew only when the
  // next batch is built.
  EXPECT_EQ(cloud_status(state(), now)->pending, 2);

  // A linked PC's daily trim drops rows the cloud has had for a week.
  const std::int64_t week_later = now + 8 * 86'400'000;
  BackupContext later;
  later.clock = [&] { return week_later; };
  const std::int64_t synced_before = scalar("SELECT count(*) FROM outbox WHERE synced_at IS NOT NULL");
  ASSERT_TRUE(housekeeping(state(), later).ok());
  EXPECT_LT(scalar("SELECT count(*) FROM outbox WHERE synced_at IS NOT NULL"), synced_before);
  counts_agree(week_later);

  // An unlinked PC's trim drops the unsent rows that newer ones supersede.
  std::filesystem::remove(cloud_file_path(state().data_dir));
  int renames = 0;
  // Three new unsent rows, two of them for c100. The second supersedes the first, so the trim
  // below removes exactly one.
  for (const std::string id : {"c100", "c101", "c100"}) rename(id, id + " renamed " + std::to_string(++renames));
  BackupContext next_day;
  next_day.clock = [&] { return week_later + 86'400'000; };
  const std::int64_t unsent_before = scalar("SELECT count(*) FROM outbox WHERE synced_at IS NULL");
  ASSERT_TRUE(housekeeping(state(), next_day).ok());
  EXPECT_EQ(scalar("SELECT count(*) FROM outbox WHERE synced_at IS NULL"), unsent_before - 1);
  counts_agree(week_later + 86'400'000);
}

// The marks of an answered push are committed once, at the end; a commit that fails (here a
// deferred foreign key broken by a trigger on the marked rows) leaves every row unmarked, no
// time stamped and the push state as it was, and the next pass sends the same rows again.
TEST_F(CloudPushTest, APushWhoseMarksCannotCommitLeavesNothingHalfWritten) {
  const std::int64_t a = category("A"), b = category("B");
  // SQLite checks a deferred key at COMMIT. Marking row b inserts a child without a parent, yet
  // each single statement succeeds, so the failure comes at the last step, when all marks are
  // already made.
  exec("CREATE TABLE mark_parent (id text PRIMARY KEY);"
       "CREATE TABLE mark_child (parent text REFERENCES mark_parent (id) DEFERRABLE INITIALLY DEFERRED);"
       "CREATE TRIGGER orphan_on_mark AFTER UPDATE OF synced_at ON outbox WHEN NEW.seq = " + std::to_string(b) +
       " BEGIN INSERT INTO mark_child VALUES ('none'); END");

  EXPECT_FALSE(pass(kStart));
  // The request had gone out before the commit failed, so the cloud already holds both rows while
  // the PC still counts them as waiting.
  EXPECT_EQ(pushed_sizes(), std::vector<std::size_t>{2});
  EXPECT_FALSE(synced(a));
  EXPECT_FALSE(synced(b));
  EXPECT_EQ(scalar("SELECT count(*) FROM mark_child"), 0);
  // SQLite returns 0 here while a transaction is open, so a value other than zero proves that the
  // failed commit was rolled back.
  EXPECT_NE(sqlite3_get_autocommit(state().connection->handle()), 0) << "a transaction was left open";
  EXPECT_FALSE(get_app_meta(state(), kCloudLastPushAtKey));
  EXPECT_EQ(state().cloud_push.last_answer_at, 0);
  EXPECT_FALSE(state().cloud_push.push_again);
  EXPECT_FALSE(state().cloud_push.last_failure);
  EXPECT_EQ(cloud_status(state(), kStart)->pending, 2);

  exec("DROP TRIGGER orphan_on_mark");
  // One millisecond later is enough, because the failed commit recorded neither an answer time nor
  // a back-off.
  EXPECT_FALSE(pass(kStart + 1));
  EXPECT_EQ(pushed_sizes(), (std::vector<std::size_t>{2, 2}));
  EXPECT_TRUE(synced(a));
  EXPECT_TRUE(synced(b));
  EXPECT_EQ(get_app_meta(state(), kCloudLastPushAtKey), std::to_string(kStart + 1));
  EXPECT_EQ(cloud_.call("storeRows", Json::array({"store-1"})).size(), 2u);
  EXPECT_EQ(cloud_status(state(), kStart + 1)->pending, 0);
}

// The transfer part of the pass over scripted seams: which calls go out, in which order, and
// what reaches the apply step.
TEST_F(CloudPushTest, ThePassMakesTheTransferCallsOfAJobAndStopsWhereTheCloudCannotBeReached) {
  const std::string transfers = "/functions/v1/transfers";
  const Json state_array = Json::parse(R"(["t-1","TR-1","store-1","store-2","registered"])");
  struct Seen {
    // Stays empty unless the apply step is reached, which tells a pass that ended early from one
    // that made no calls.
    std::optional<TransferSyncOutcomes> outcomes;
    int stamps = 0;
  };
  // Runs a pass over the given job. `stamp_keeps` decides whether the job survives the second
  // hold, and `apply_answer` is what the apply step returns. With no push due, that answer alone
  // can make the pass true.
  auto run = [&](CloudClient& client, TransferJob job, bool stamp_keeps, bool apply_answer, Seen& seen) {
    state().cloud_push.last_answer_at = kStart;  // no push due: the pass goes straight to transfers
    CloudSyncSeams seams = default_cloud_sync_seams();
    seams.now = [] { return kStart + 1; };
    seams.list_jobs = [&](DbState&, std::int64_t) { return Result<std::optional<TransferJob>, AppError>(job); };
    seams.build_payloads = [](TransferJob& j) {
      // The registrations start with a null payload and get one here, between the two holds, as
      // the pass requires.
      for (auto& r : j.registrations) r.payload = Json{{"transfer", r.transfer_id}};
    };
    seams.stamp_jobs = [&](DbState&, TransferJob j, std::int64_t) {
      ++seen.stamps;
      return Result<std::optional<TransferJob>, AppError>(stamp_keeps ? std::optional(std::move(j)) : std::nullopt);
    };
    seams.apply = [&](DbState&, const TransferJob&, const TransferSyncOutcomes& o, std::int64_t) {
      seen.outcomes = o;
      return Result<bool, AppError>(apply_answer);
    };
    return cloud_sync_pass(mutex_, state(), client, seams);
  };
  auto job_of = [&](int registrations, int completions, bool outbox, bool inbox) {
    TransferJob job;
    job.credentials = login_;
    for (int i = 0; i < registrations; ++i) job.registrations.push_back({"r-" + std::to_string(i), nullptr});
    for (int i = 0; i < completions; ++i) job.completions.push_back({"c-" + std::to_string(i), Json{{"lines", i}}});
    job.pending_in_cloud = outbox;
    job.inbox_due = inbox;
    return job;
  };

  {  // the second hold finds nothing left to do: no request
    Seen seen;
    EXPECT_FALSE(run(*client_, job_of(2, 0, true, true), false, true, seen));
    EXPECT_EQ(seen.stamps, 1);
    EXPECT_FALSE(seen.outcomes);
    EXPECT_TRUE(cloud_.requests().empty());
  }
  {  // the cloud unreachable: the first registration's failure stops the rest
    CloudClient unreachable(CloudConfig{stand_in::refused_url(), kAnonKey}, new_cloud_http_agent({.env = nullptr}));
    Seen seen;
    // The apply step still runs after the stop, so the failure can be recorded, and its true
    // becomes the answer of the pass.
    EXPECT_TRUE(run(unreachable, job_of(3, 2, true, true), true, true, seen));
    ASSERT_TRUE(seen.outcomes);
    // Three registrations were listed, but only the first has an outcome. The two without one were
    // not tried, which is different from having failed.
    ASSERT_EQ(seen.outcomes->registrations.size(), 1u);
    EXPECT_EQ(seen.outcomes->registrations[0].outcome.error().kind, CloudError::Kind::Offline);
    EXPECT_TRUE(seen.outcomes->completions.empty());
    // An empty optional means that the fetch was not made; a fetch that failed would hold an
    // error.
    EXPECT_FALSE(seen.outcomes->outbox_states);
    EXPECT_FALSE(seen.outcomes->inbox);
  }
  {  // a completion the cloud does not know: the next completion and both fetches follow
    cloud_.reset();
    // The answers are used in the order of the calls: two completions, then the outbox and the
    // inbox. The 404 concerns the first transfer alone, so it does not stop the others.
    cloud_.script(transfers, {ScriptedAnswer::json(404, {{"message", "gone"}}), ScriptedAnswer::json(200, state_array),
                              ScriptedAnswer::json(200, Json::array()), ScriptedAnswer::json(200, Json::array())});
    Seen seen;
    EXPECT_FALSE(run(*client_, job_of(0, 2, true, true), true, false, seen));
    ASSERT_TRUE(seen.outcomes);
    ASSERT_EQ(seen.outcomes->completions.size(), 2u);
    EXPECT_EQ(seen.outcomes->completions[0].outcome.error().kind, CloudError::Kind::TransferNotFound);
    EXPECT_TRUE(seen.outcomes->completions[1].outcome.ok());
    ASSERT_TRUE(seen.outcomes->outbox_states && seen.outcomes->inbox);
    EXPECT_TRUE(seen.outcomes->outbox_states->ok());
    std::vector<std::string> ops;
    for (const auto& r : cloud_.requests()) {
      if (r.path == transfers) ops.push_back(Json::parse(r.body)["op"]);
    }
    EXPECT_EQ(ops, (std::vector<std::string>{"complete", "complete", "outbox", "inbox"}));
  }
  {  // the outbox fetch cut off: the inbox is still fetched, and the apply step's answer is the pass's
    cloud_.reset();
    // The connection is cut without an answer, which counts as offline. That kind would stop the
    // registrations or completions, but the two fetches do not depend on each other.
    cloud_.script(transfers, {ScriptedAnswer::dropped(), ScriptedAnswer::json(200, Json::array())});
    Seen seen;
    EXPECT_TRUE(run(*client_, job_of(0, 0, true, true), true, true, seen));
    ASSERT_TRUE(seen.outcomes && seen.outcomes->outbox_states && seen.outcomes->inbox);
    EXPECT_EQ(seen.outcomes->outbox_states->error().kind, CloudError::Kind::Offline);
    EXPECT_TRUE(seen.outcomes->inbox->ok());
  }
}

TEST_F(CloudPushTest, NoLockButTheTransferLockIsHeldWhileATransferCallTravelsOrPayloadsAreBuilt) {
  const std::string transfers = "/functions/v1/transfers";
  // Asks from a thread of its own whether somebody holds the mutex. A thread may not call try_lock
  // on a std::mutex it already owns, and the payload step below asks while its own thread holds
  // the transfer lock.
  auto taken_elsewhere = [](std::mutex& m) {
    return std::async(std::launch::async, [&m] {
             const bool got = m.try_lock();
             if (got) m.unlock();
             return !got;
           }).get();
  };
  state().cloud_push.last_answer_at = kStart;
  std::shared_ptr<std::mutex> transfer_lock = state().transfer_lock;
  ASSERT_TRUE(transfer_lock);
  // Written on the worker's thread and read only after the join, so plain bools are enough.
  bool store_free_while_building = false, transfer_lock_held_while_building = false;
  CloudSyncSeams seams = default_cloud_sync_seams();
  seams.now = [] { return kStart + 1; };
  seams.list_jobs = [&](DbState&, std::int64_t) {
    TransferJob job;
    job.credentials = login_;
    job.registrations.push_back({"r-1", nullptr});
    return Result<std::optional<TransferJob>, AppError>(std::optional(std::move(job)));
  };
  seams.build_payloads = [&](TransferJob& job) {
    store_free_while_building = !taken_elsewhere(mutex_);
    transfer_lock_held_while_building = taken_elsewhere(*transfer_lock);
    job.registrations[0].payload = Json{{"lines", 1}};
  };
  seams.stamp_jobs = [](DbState&, TransferJob job, std::int64_t) {
    return Result<std::optional<TransferJob>, AppError>(std::optional(std::move(job)));
  };
  seams.apply = [](DbState&, const TransferJob&, const TransferSyncOutcomes&, std::int64_t) {
    return Result<bool, AppError>(false);
  };
  // The answer to the registration waits for release, which keeps the pass inside its transfer
  // call while the locks are looked at.
  cloud_.script(transfers, {ScriptedAnswer::json(200, Json::parse(R"(["t-1","TR-1","store-1","store-2","registered"])"))
                                .until_released()});
  std::jthread worker([&] { cloud_sync_pass(mutex_, state(), *client_, seams); });
  // Once the request has arrived, the listing and stamping holds are over, so a mutex found taken
  // would be held across the call.
  cloud_.wait_for_requests(1, transfers);
  EXPECT_FALSE(taken_elsewhere(mutex_));      // the till can use the store meanwhile
  EXPECT_TRUE(taken_elsewhere(*transfer_lock));  // another transfer sync waits
  EXPECT_EQ(cloud_.release(transfers), 1);
  // The release above has to come first, since the worker cannot finish without its answer. After
  // the join both flags hold their final values.
  worker.join();
  EXPECT_TRUE(store_free_while_building);
  EXPECT_TRUE(transfer_lock_held_while_building);
}

}  // namespace
}  // namespace qiv
