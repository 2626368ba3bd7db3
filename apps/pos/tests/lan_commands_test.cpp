// The main PC's pairing commands through the real dispatcher and command table, on an
// application state per LAN mode, with the store database opened from the real migrations and
// a running hub stood in by a HubRuntime around a real HubHandler.
#include "apps/pos/commands/lan_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "libs/core/hub/handler.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Starting value of the fixture's clock. Expected expiry times are worked out from the same clock,
// so whole answers can be compared exactly.
constexpr std::int64_t kT = 1'767'225'600'000;
// Sixteen distinct characters and 48 fillers make the 64 of a hex SHA-256. Only the first sixteen
// show in the expected fingerprint, upper-cased in groups of four.
const std::string kCert = "ab12cd34ef567890" + std::string(48, '7');
const std::string kPeer = "192.168.1.20";

// A running hub as LanMain holds it; notes whether the LAN mutex was free when it was dropped.
class TestHub final : public HubRuntime {
 public:
  // The counter is borrowed and may be null, which turns the mutex check off. When given, it must
  // outlive the hub, because the destructor writes to it.
  TestHub(std::shared_ptr<HubHandler> handler, std::shared_ptr<LanState> lan, std::atomic<int>* drops_outside_lock)
      : handler_(std::move(handler)), lan_(std::move(lan)), drops_outside_lock_(drops_outside_lock) {}
  ~TestHub() override {
    if (!drops_outside_lock_) return;
    // Asked from another thread: the dropping thread may hold the mutex itself.
    bool free = std::async(std::launch::async, [this] {
                  // A thread that already owns a std::mutex may not call try_lock on it, hence the
                  // second thread. The wait on get() keeps this object alive until the probe is
                  // over.
                  if (!lan_->mutex.try_lock()) return false;
                  lan_->mutex.unlock();
                  return true;
                }).get();
    if (free) ++*drops_outside_lock_;
  }

  std::uint16_t port() const override { return 48620; }
  std::shared_ptr<HubHandler> handler() const override { return handler_; }

 private:
  std::shared_ptr<HubHandler> handler_;
  // While this hub sits in the LAN mode, the state owns the hub and the hub shares the state. Only
  // replacing the mode breaks that ring.
  std::shared_ptr<LanState> lan_;
  std::atomic<int>* drops_outside_lock_;
};

// A paired counter's link that never reaches its main PC: nothing is sent when it is built.
std::shared_ptr<CounterLink> idle_link() {
  CounterConfig config{"127.0.0.1:9", std::string(64, 'a'), "dev-1", std::string(64, 'b'),
                       "store-1", "Shop", "Main PC", "Till A", 1};
  return std::move(open_counter_link(config, "0.2.4")).value();
}

// Each test gets its own directory, application state and dispatcher. The hub handler is built on
// the same database state the commands use, but the commands see it only once running_hub() has
// been put in the LAN mode. A code issued through the dispatcher can then be spent directly on
// hub_.
class LanCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so it needs a writable string of
    // our own.
    std::string templ = (fs::temp_directory_path() / "qiv-lan-commands-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    DbState db = new_service_state(root_ / "data", {}, MachineId{});
    db.vault.sealer = MachineSealer(root_ / "machine.key");
    state_ = new_app_state(std::move(db), nullptr, nullptr);
    dispatcher_ = std::make_unique<Dispatcher>(CommandContext{state_, std::make_shared<CommandServices>()}, runtime_);
    // The clock reads now_ at every call, so a test moves time by assigning to it. The lambda
    // holds this fixture, so the handler must not be used after it.
    hub_ = std::make_shared<HubHandler>("0.2.4", kCert, state_->db, HubClock{[this] { return now_.load(); }}, nullptr);
  }
  void TearDown() override {
    // Drops a hub left by the test while the counter it writes to still exists, and before the
    // directory goes.
    set_mode(LanSingle{});
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The store database as start-up leaves it: made, bound to store-1, opened again.
  void open_store() {
    // The ASSERTs here leave only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    DbState& db = state_->db->state;
    auto made = open_database(db, std::nullopt);
    ASSERT_TRUE(made.ok()) << made.error().message;
    exec("INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1')");
    // Closes the first connection, so the second open starts from the file with the store id
    // already in it.
    db.connection.reset();
    auto opened = open_database(db, std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ASSERT_TRUE(database_open(db));
  }

  // Needs an open connection, as it dereferences the pointer unchecked; call open_store() first.
  void exec(const std::string& sql) {
    auto r = exec_batch(state_->db->state.connection->handle(), sql);
    ASSERT_TRUE(r.ok()) << r.error().message() << "\n" << sql;
  }

  void set_mode(LanMode mode) {
    // The old mode lives until this function returns, so a hub in it is destroyed after
    // replace_lan_mode has finished.
    LanMode old = replace_lan_mode(*state_->lan, std::move(mode));
  }
  LanMain running_hub() { return LanMain{std::make_unique<TestHub>(hub_, state_->lan, &drops_outside_lock_), 48620, {}}; }

  // Takes the whole path through the router and returns the envelope as text, so comparisons also
  // pin key order and nulls.
  std::string call(const std::string& name) {
    return answer_envelope(dispatcher_->run(*find_command(name), json::object()));
  }

  // The code of a lan_pairing_code answer, checking the rest of the record.
  std::string issued_code(std::int64_t counters_used) {
    const std::string answer = call("lan_pairing_code");
    const std::string code = json::parse(answer)["ok"].value("code", "");
    EXPECT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << answer;
    // The code is random, so it is copied from the answer itself; everything around it is fixed.
    // With the clock at kT, expiresAt must be 1767226200000, which is 600000 later.
    EXPECT_EQ(answer, R"({"ok":{"code":")" + code + R"(","expiresAt":)" + std::to_string(now_.load() + 600'000) +
                          R"(,"fingerprint":"AB12 CD34 EF56 7890","countersUsed":)" +
                          std::to_string(counters_used) + "}}");
    return code;
  }

  // Calls the handler directly, with no network, and flattens the outcome to one string so a
  // refusal's code and message are checked together.
  std::string pair(const std::string& code, const std::string& name) {
    auto r = hub_->pair(PairRequest{code, name, "", "0.2.4"}, kPeer);
    return r.ok() ? "paired" : r.error().code + " " + r.error().message;
  }

  fs::path root_;
  TaskRuntime runtime_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  // Declared before hub_, whose clock reads it, so it is destroyed after it.
  std::atomic<std::int64_t> now_{kT};
  std::shared_ptr<HubHandler> hub_;
  std::atomic<int> drops_outside_lock_{0};
};

TEST_F(LanCommandsTest, WithoutARunningHubThereIsNoCodeToGive) {
  // Left open after the colon: each case appends its reason and closes the JSON.
  const std::string not_listening = R"({"err":{"code":"LAN_NOT_LISTENING","message":"This PC cannot serve counters now: )";
  const std::string main_pc_only = R"({"err":{"code":"MAIN_PC_ONLY","message":"This is done on the main PC"}})";
  ASSERT_NO_FATAL_FAILURE(open_store());
  // One paired counter is on record for every case, so the empty list in single mode comes from
  // the mode and not from an empty table.
  exec("INSERT INTO device_credentials (device_id, secret_sha256, paired_at) VALUES ('dev-1', 'h', 1)");
  struct Case {
    const char* what;
    // A function instead of a value: LanMain owns its hub through a unique_ptr, so a mode cannot
    // be copied out of the initializer list.
    std::function<LanMode()> mode;
    std::string code;  // lan_pairing_code's answer
    std::string seen;  // lan_counters_seen's answer
    bool on_counter = false;
  };
  const std::vector<Case> cases = {
      {"single", [] { return LanSingle{}; }, not_listening + R"(not started"}})", R"({"ok":[]})"},
      {"main, never started", [] { return LanMain{nullptr, 48620, std::nullopt}; },
       not_listening + R"(not started"}})", R"({"ok":[{"deviceId":"dev-1","lastSeenAt":null,"lastAddress":""}]})"},
      {"main, start failed",
       [] { return LanMain{nullptr, 48620, "port 48620: Address already in use"}; },
       not_listening + R"(port 48620: Address already in use"}})",
       R"({"ok":[{"deviceId":"dev-1","lastSeenAt":null,"lastAddress":""}]})"},
      // The router refuses these on a counter before any body runs.
      {"counter", [] { return LanCounter{idle_link()}; }, main_pc_only, main_pc_only, true},
      {"unpaired", [] { return LanUnpaired{"the pairing was removed"}; }, main_pc_only, main_pc_only, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_mode(c.mode());
    EXPECT_EQ(call("lan_pairing_code"), c.code);
    EXPECT_EQ(call("lan_counters_seen"), c.seen);
    EXPECT_EQ(call("lan_cancel_pairing"), c.on_counter ? main_pc_only : R"({"ok":null})");
    // The bodies answer the same without the router.
    auto direct = issue_pairing_code(*state_);
    ASSERT_FALSE(direct.ok());
    // Only the code is compared here; the message was already checked through the dispatcher.
    EXPECT_EQ(json::parse(c.code)["err"]["code"], direct.error().code);
    cancel_pairing_code(*state_);
  }
  // Called directly, the body gives an empty list on a counter, where the router answers
  // MAIN_PC_ONLY.
  auto seen_on_counter = list_counters_seen(*state_);  // still unpaired
  ASSERT_TRUE(seen_on_counter.ok());
  EXPECT_TRUE(seen_on_counter.value().empty());
}

TEST_F(LanCommandsTest, ARunningHubGivesOneCodeAtATime) {
  // The hub goes in before the store is opened, so the commands get past the hub check and fail on
  // the database.
  set_mode(running_hub());
  // Before the store is open.
  EXPECT_EQ(call("lan_pairing_code"), R"({"err":{"code":"DATABASE_LOCKED","message":"the database is not open yet"}})");
  EXPECT_EQ(call("lan_counters_seen"), R"({"err":{"code":"DATABASE_LOCKED","message":"the database is not open yet"}})");

  ASSERT_NO_FATAL_FAILURE(open_store());
  exec(
      "INSERT INTO devices (id, store_id, name, kind, created_at, updated_at, deleted_at) VALUES "
      "('main-1', 'store-1', 'Front Desk', 'main', 1, 1, NULL), ('dev-1', 'store-1', 'Till 1', 'counter', 1, 1, NULL), "
      "('dev-2', 'store-1', 'Till 2', 'counter', 1, 1, NULL), ('dev-3', 'store-1', 'Till 3', 'counter', 1, 1, 2), "
      "('dev-9', 'store-9', 'Till 9', 'counter', 1, 1, NULL)");
  // Two counters count: dev-1 and dev-2. The main PC, the deleted dev-3 and dev-9 of another store
  // are left out.
  const std::string first = issued_code(2);
  // One step on the clock, so the second code's expiry must be counted from its own issue.
  now_ = kT + 1;
  std::string second = issued_code(2);
  while (second == first) second = issued_code(2);  // one draw in a million repeats the code

  // Issuing the second code ended the first, and this wrong try does not use up the second.
  EXPECT_EQ(pair(first, "Till 4"), "LAN_BAD_CODE That code is not right. Check the code on the main PC.");
  EXPECT_EQ(pair(second, "Till 4"), "paired");

  // Till 4 has just paired, so the count rises from 2 to 3.
  const std::string third = issued_code(3);
  EXPECT_EQ(call("lan_cancel_pairing"), R"({"ok":null})");
  // After a cancel the refusal says that no code is open, unlike the wrong-code message above.
  EXPECT_EQ(pair(third, "Till 5"),
            "LAN_BAD_CODE No pairing code is open on the main PC. Click Add a counter there first.");
}

TEST_F(LanCommandsTest, CountersSeenAreTheCredentialsRowsInTableOrder) {
  ASSERT_NO_FATAL_FAILURE(open_store());
  set_mode(running_hub());
  // dev-2 goes in before dev-1, so sorting by id would show. The addresses cover IPv4 with a port,
  // none, a bare host name and bracketed IPv6; the answer drops port and brackets. The revoked
  // dev-3 is still listed.
  exec(
      "INSERT INTO device_credentials (device_id, secret_sha256, paired_at, revoked_at, last_seen_at, last_address) "
      "VALUES ('dev-2', 'h', 1, NULL, 1767225600000, '192.168.1.20:51234'), ('dev-1', 'h', 1, NULL, NULL, ''), "
      "('dev-3', 'h', 1, 5, 1700, 'till-3.local'), ('dev-4', 'h', 1, NULL, NULL, '[fe80::1]:48620')");
  EXPECT_EQ(call("lan_counters_seen"),
            R"({"ok":[{"deviceId":"dev-2","lastSeenAt":1767225600000,"lastAddress":"192.168.1.20"},)"
            R"({"deviceId":"dev-1","lastSeenAt":null,"lastAddress":""},)"
            R"({"deviceId":"dev-3","lastSeenAt":1700,"lastAddress":"till-3.local"},)"
            R"({"deviceId":"dev-4","lastSeenAt":null,"lastAddress":"fe80::1"}]})");

  // SQLite looks up an unqualified name among temporary tables first, and this one lacks the
  // columns. It lasts as long as the connection, so this step comes last.
  exec("CREATE TEMP TABLE device_credentials (x text)");  // hides the real table from the read
  EXPECT_EQ(call("lan_counters_seen"),
            R"({"err":{"code":"DB_ERROR","message":"database error: no such column: device_id"}})");
}

TEST_F(LanCommandsTest, AReplacedHubIsDroppedOutsideTheLanMutex) {
  set_mode(running_hub());
  set_mode(LanMain{nullptr, 48620, "port 48620: Address already in use"});
  // The hub counts its drop only if the probe got the mutex, so destroying it under the lock would
  // leave 0.
  EXPECT_EQ(drops_outside_lock_.load(), 1);
  // The handler outlives its runtime only through the shares still held.
  EXPECT_EQ(hub_.use_count(), 1);
}

}  // namespace
}  // namespace qiv
