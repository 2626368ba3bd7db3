#include "apps/pos/workers.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "libs/core/backend/cloud_client.h"
#include "libs/core/backend/cloud_credentials.h"
#include "libs/core/cloud/sync.h"
#include "libs/core/common/log.h"
#include "libs/core/fiscal/relay.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/reader_pool.h"
#include "libs/store_db/sql_exec.h"
#include "libs/test_support/cloud_stand_in.h"

namespace qiv {
namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kStartMs = 1'700'000'000'000;

// Wall and monotonic time that move only when a worker sleeps. After each sleep the script
// runs with the number of sleeps so far; the worker ends when the budget of sleeps is spent.
struct FakeClock {
  std::int64_t wall_ms = kStartMs;
  std::chrono::steady_clock::time_point steady{};
  int sleeps = 0;
  int budget = 100;
  std::vector<milliseconds> asked;
  std::function<void(int)> script = [](int) {};

  std::int64_t steady_ms() const {
    return std::chrono::duration_cast<milliseconds>(steady.time_since_epoch()).count();
  }

  WorkerHooks hooks() {
    WorkerHooks h;
    h.now_ms = [this] { return wall_ms; };
    h.steady = [this] { return steady; };
    h.sleep = [this](milliseconds d) {
      asked.push_back(d);
      wall_ms += d.count();
      steady += d;
      ++sleeps;
      script(sleeps);
      return sleeps < budget;
    };
    h.housekeeping = [](DbState&) { return Result<void, AppError>(); };
    h.cloud_sync_pass = [](std::mutex&, DbState&, CloudClient&) { return false; };
    h.fiscal_queue_pass = [](std::mutex&, DbState&, FiscalGateway&, const std::function<std::int64_t()>&) {
      return false;
    };
    h.tax_rules_tick = [](std::mutex&, DbState&, CloudClient&, std::int64_t) {};
    return h;
  }
};

// A gateway that answers without a network; the worker loop only reads its flag.
class TestGateway : public FiscalGateway {
 public:
  std::string_view authority_name() const override { return "fbr"; }
  bool resubmit_is_safe() const override { return true; }
  FiscalOutcome fiscal_submit(const FiscalCredential&, const FiscalDocument&) const override {
    return FiscalOutcome::not_delivered("offline");
  }
  LookupOutcome fiscal_lookup(const FiscalCredential&, const FiscalDocument&) const override {
    return LookupOutcome::failed();
  }
  FiscalOutcome fiscal_stage_check(const FiscalCredential&, std::string_view) const override {
    return FiscalOutcome::not_delivered("offline");
  }
  std::optional<FiscalCloudStatus> fiscal_status(const FiscalCredential&) const override { return std::nullopt; }
};

// One environment variable set for a test's span, and put back as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The connection loop's two flags, as the LAN mode shares them with the loop's thread.
struct LoopFlags {
  std::atomic<bool> stop{false};
  std::atomic<bool> wake{false};
};

// Whether another thread finds the mutex taken (a thread may not try a mutex it holds).
bool held(std::mutex& m) {
  return std::async(std::launch::async, [&m] {
           bool got = m.try_lock();
           if (got) m.unlock();
           return !got;
         }).get();
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class WorkersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qiv-workers-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(redirect_logger_for_tests(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::shared_ptr<AppState> make_state(bool with_cloud) {
    std::shared_ptr<CloudClient> cloud;
    std::shared_ptr<FiscalGateway> fiscal;
    if (with_cloud) {
      cloud = std::make_shared<CloudClient>(CloudConfig{"https://cloud.invalid", "anon"},
                                           new_cloud_http_agent({.env = nullptr}));
      fiscal = std::make_shared<FbrRelayGateway>(cloud);
    }
    return new_app_state(new_service_state(dir_, {}, MachineId{}), cloud, fiscal);
  }

  // A real (unkeyed, in-memory) SQLCipher connection standing for an open store database.
  static void open_connection(AppState& state) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    state.db->state.connection.reset(new StoreConnection(db));
  }

  std::string app_log() { return read_file(dir_ / "logs" / "app.log"); }

  std::filesystem::path dir_;
};

TEST_F(WorkersTest, CloudWakeGivesOnePassAfterTheNextTick) {
  auto state = make_state(true);
  FakeClock clock;
  clock.budget = 75;
  std::vector<int> passes_at;
  clock.script = [&](int sleep_no) {
    if (sleep_no == 5) state->cloud_wake->store(true);
    if (sleep_no == 10) {  // two wakes before one tick: one pass
      state->cloud_wake->store(true);
      state->cloud_wake->store(true);
    }
  };
  WorkerHooks hooks = clock.hooks();
  hooks.cloud_sync_pass = [&](std::mutex& m, DbState&, CloudClient&) {
    EXPECT_FALSE(held(m)) << "the pass takes the database mutex itself";
    passes_at.push_back(clock.sleeps);
    // A wake raised during a pass is seen at the first tick of the following idle.
    if (clock.sleeps == 40) state->cloud_wake->store(true);
    return false;
  };
  cloud_worker_loop(state, hooks);
  EXPECT_EQ(passes_at, (std::vector<int>{0, 5, 10, 40, 41, 71}));
  for (milliseconds d : clock.asked) EXPECT_EQ(d, milliseconds(1000));
}

TEST_F(WorkersTest, CloudPassRepeatsWhileItAnswersMore) {
  auto state = make_state(true);
  FakeClock clock;
  clock.budget = 31;
  std::vector<int> passes_at;
  int more = 3;
  WorkerHooks hooks = clock.hooks();
  hooks.cloud_sync_pass = [&](std::mutex&, DbState&, CloudClient&) {
    passes_at.push_back(clock.sleeps);
    return more-- > 0;
  };
  cloud_worker_loop(state, hooks);
  EXPECT_EQ(passes_at, (std::vector<int>{0, 0, 0, 0, 30}));
}

TEST_F(WorkersTest, CloudIdleEndsWhenTheTransferInboxRefreshIsDue) {
  struct Case {
    const char* label;
    bool watched;
    std::int64_t refresh_after_ms;
    std::vector<int> passes_at;
  };
  const Case cases[] = {
      // Due exactly at the eighth tick: at-or-after counts. Each pass moves the refresh on
      // by 15 s, as the transfer step does while the screen is open.
      {"watched", true, 8000, {0, 8, 23}},
      {"watched, not yet due by one ms", true, 8001, {0, 9, 24}},
      {"not watched", false, 8000, {0, 30}},
  };
  for (const Case& c : cases) {
    auto state = make_state(true);
    state->db->state.transfers_watched = c.watched;
    state->db->state.transfer_inbox_refresh_at = kStartMs + c.refresh_after_ms;
    FakeClock clock;
    clock.budget = 31;
    std::vector<int> passes_at;
    WorkerHooks hooks = clock.hooks();
    hooks.cloud_sync_pass = [&](std::mutex& m, DbState& db, CloudClient&) {
      std::lock_guard lock(m);
      passes_at.push_back(clock.sleeps);
      if (clock.sleeps > 0) db.transfer_inbox_refresh_at = clock.wall_ms + 15000;
      return false;
    };
    cloud_worker_loop(state, hooks);
    EXPECT_EQ(passes_at, c.passes_at) << c.label;
  }
}

// The worker with the program's own pass: a linked store's new row reaches the cloud's copy at
// the pass after a wake that asked for a push.
TEST_F(WorkersTest, ALinkedStoresNewRowReachesTheCloudAfterAWake) {
  stand_in::CloudStandIn backend({.anon_key = "anon"});
  const DeviceCredentials login{"device-1", "till@stand-in.test", "pw-of-the-worker", "store-1"};
  backend.add_login(login.store_id, login.email, login.password);
  auto cloud = std::make_shared<CloudClient>(
      CloudConfig{backend.base_url(), "anon"},
      new_cloud_http_agent({.env = nullptr, .extra_ca_file = backend.ca_file().string()}));
  DbState db = new_service_state(dir_ / "data", {}, MachineId{});
  db.vault.sealer = MachineSealer(dir_ / "machine.key");
  ASSERT_TRUE(open_database(db, std::nullopt).ok());
  auto exec = [&db](const std::string& sql) { ASSERT_TRUE(exec_batch(db.connection->handle(), sql).ok()) << sql; };
  exec("INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1')");
  db.store_id = "store-1";
  exec("INSERT INTO store (id, store_id, created_at, updated_at) VALUES ('store-1', 'store-1', 1, 1)");
  ASSERT_TRUE(write_cloud_credentials(db, login).ok());
  auto state = new_app_state(std::move(db), cloud, nullptr);

  WorkerHooks hooks = default_worker_hooks();
  int sleeps = 0;
  hooks.sleep = [&](milliseconds) -> bool {
    if (++sleeps == 1) {
      std::lock_guard lock(state->db->mutex);
      EXPECT_TRUE(exec_batch(state->db->state.connection->handle(),
                             "INSERT INTO expense_categories (id, store_id, name, created_at, updated_at) "
                             "VALUES ('rent', 'store-1', 'Rent', 5, 6)")
                      .ok());
      // As "Back up now" asks for a push: the schedule cleared, the worker woken.
      state->db->state.cloud_push.last_answer_at = 0;
      state->db->state.cloud_push.next_attempt_at = 0;
      state->cloud_wake->store(true);
    }
    return sleeps < 3;
  };
  cloud_worker_loop(state, hooks);

  bool held_by_cloud = false;
  for (const auto& row : backend.call("storeRows", nlohmann::json::array({"store-1"}))) {
    held_by_cloud = held_by_cloud || (row["table_name"] == "expense_categories" && row["id"] == "rent");
  }
  EXPECT_TRUE(held_by_cloud);
}

// The worker's first pass runs before the page has opened the store. The store's opening by
// `startup` wakes it, so a linked store's waiting rows go out at the next tick, not after a
// whole idle wait; and it opens the page's readers ahead.
TEST_F(WorkersTest, StartupOpeningTheStoreWakesTheWorkerForItsFirstPushAndOpensTheReaders) {
  stand_in::CloudStandIn backend({.anon_key = "anon"});
  const DeviceCredentials login{"device-1", "till@stand-in.test", "pw-of-the-worker", "store-1"};
  backend.add_login(login.store_id, login.email, login.password);
  auto cloud = std::make_shared<CloudClient>(
      CloudConfig{backend.base_url(), "anon"},
      new_cloud_http_agent({.env = nullptr, .extra_ca_file = backend.ca_file().string()}));
  DbState db = new_service_state(dir_ / "data", {}, MachineId{});
  db.vault.sealer = MachineSealer(dir_ / "machine.key");
  ASSERT_TRUE(open_database(db, std::nullopt).ok());
  ASSERT_TRUE(exec_batch(db.connection->handle(),
                         "INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1');"
                         "INSERT INTO store (id, store_id, created_at, updated_at) VALUES ('store-1', 'store-1', 1, 1)")
                  .ok());
  db.store_id = "store-1";
  ASSERT_TRUE(write_cloud_credentials(db, login).ok());
  // As the program starts: the store is not open until the page asks for it.
  db.connection.reset();
  db.store_id.reset();
  auto state = new_app_state(std::move(db), cloud, nullptr);

  // Opening the store starts the hub: on loopback, on a free port, announced nowhere.
  auto services = std::make_shared<CommandServices>();
  services->test_settings = {{"lanBindAddress", "127.0.0.1"}};
  TaskRuntime runtime;
  Dispatcher dispatcher(CommandContext{state, services}, runtime);
  ScopedEnv port("QIV_LAN_PORT", "0");
  ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir_ / "no-system-bus.sock").string());

  FakeClock clock;
  clock.budget = 3;
  clock.script = [&](int sleep_no) {
    if (sleep_no != 1) return;
    CommandAnswer opened = dispatcher.run(*find_command("startup"), nlohmann::json::object());
    EXPECT_EQ(opened.value, nlohmann::json({{"status", "ready"}, {"storeId", "store-1"}}));
    // The page's readers open behind it, before the first screen's reads come together.
    ReaderPool& readers = *state->db->state.readers;
    for (int i = 0; i < 500 && readers.open_count() < ReaderPool::kMaxReaders; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(readers.open_count(), ReaderPool::kMaxReaders);
  };
  std::vector<int> passes_at;
  WorkerHooks hooks = clock.hooks();
  hooks.cloud_sync_pass = [&](std::mutex& m, DbState& db_state, CloudClient& client) {
    passes_at.push_back(clock.sleeps);
    return qiv::cloud_sync_pass(m, db_state, client);
  };
  cloud_worker_loop(state, hooks);
  LanMode hub = replace_lan_mode(*state->lan, LanSingle{});
  hub = LanSingle{};

  EXPECT_EQ(passes_at, (std::vector<int>{0, 1}));
  bool held_by_cloud = false;
  for (const auto& row : backend.call("storeRows", nlohmann::json::array({"store-1"}))) {
    held_by_cloud = held_by_cloud || (row["table_name"] == "store" && row["id"] == "store-1");
  }
  EXPECT_TRUE(held_by_cloud);
}

TEST_F(WorkersTest, CloudWorkerEndsAtOnceWithoutAClient) {
  auto state = make_state(false);
  FakeClock clock;
  bool passed = false;
  WorkerHooks hooks = clock.hooks();
  hooks.cloud_sync_pass = [&](std::mutex&, DbState&, CloudClient&) { return passed = true; };
  cloud_worker_loop(state, hooks);
  EXPECT_FALSE(passed);
  EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(WorkersTest, HousekeepingRunsOnlyWithAConnectionAndUnderTheMutex) {
  auto state = make_state(false);
  FakeClock clock;
  clock.budget = 5;
  clock.script = [&](int sleep_no) {
    if (sleep_no == 2) open_connection(*state);
  };
  std::vector<int> runs_at;
  WorkerHooks hooks = clock.hooks();
  hooks.housekeeping = [&](DbState&) -> Result<void, AppError> {
    EXPECT_TRUE(held(state->db->mutex)) << "housekeeping runs under the database mutex";
    runs_at.push_back(clock.sleeps);
    return err(AppError::io("disk full"));  // discarded: the backup service logs its own
  };
  outbox_housekeeping_loop(state, hooks);
  EXPECT_EQ(runs_at, (std::vector<int>{2, 3, 4}));
  for (milliseconds d : clock.asked) EXPECT_EQ(d, milliseconds(1'800'000));
  EXPECT_EQ(app_log(), "");
}

TEST_F(WorkersTest, FiscalWorkerStoresTheFlagDrainsThenTicksTaxRules) {
  for (bool with_cloud : {true, false}) {
    auto state = make_state(with_cloud);
    FakeClock clock;
    clock.budget = 2;
    std::vector<std::string> events;
    int more = 2;
    WorkerHooks hooks = clock.hooks();
    hooks.fiscal_queue_pass = [&](std::mutex&, DbState&, FiscalGateway&, const std::function<std::int64_t()>&) {
      events.push_back("pass@" + std::to_string(clock.sleeps));
      return more-- > 0;
    };
    hooks.tax_rules_tick = [&](std::mutex&, DbState&, CloudClient&, std::int64_t now) {
      events.push_back("tax@" + std::to_string(now - kStartMs));
    };
    fiscal_worker_loop(state, std::make_shared<TestGateway>(), hooks);
    EXPECT_TRUE(state->db->state.fiscal_resubmit_safe);
    std::vector<std::string> expected =
        with_cloud ? std::vector<std::string>{"pass@0", "pass@0", "pass@0", "tax@0", "pass@1", "tax@1000"}
                   : std::vector<std::string>{"pass@0", "pass@0", "pass@0", "pass@1"};
    EXPECT_EQ(events, expected) << "with cloud: " << with_cloud;
    for (milliseconds d : clock.asked) EXPECT_EQ(d, milliseconds(1000));
  }
}

// The worker setup builds: the relay gateway over the cloud client. Nothing reaches the network,
// since the pass is a test one.
TEST_F(WorkersTest, FiscalWorkerTakesTheRelayGatewaysResubmitFlag) {
  auto state = make_state(true);
  ASSERT_FALSE(state->db->state.fiscal_resubmit_safe);
  FakeClock clock;
  clock.budget = 1;
  WorkerHooks hooks = clock.hooks();
  std::vector<bool> seen_by_pass;
  hooks.fiscal_queue_pass = [&](std::mutex&, DbState& db, FiscalGateway& gateway,
                                const std::function<std::int64_t()>& now) {
    seen_by_pass.push_back(db.fiscal_resubmit_safe);
    EXPECT_EQ(now(), hooks.now_ms());  // the pass runs on the worker's clock
    EXPECT_EQ(gateway.authority_name(), "fbr");
    return false;
  };
  fiscal_worker_loop(state, state->fiscal, hooks);
  EXPECT_EQ(seen_by_pass, std::vector<bool>{true});
  EXPECT_TRUE(state->db->state.fiscal_resubmit_safe);
}

TEST_F(WorkersTest, CounterLoopAnswersWakeAndStopWithinOneStep) {
  LoopFlags flags;
  FakeClock clock;
  std::vector<std::int64_t> ticks_at;
  std::vector<std::int64_t> delays{10'000, 120, 10'000};
  CounterStep step = [&](std::int64_t) {
    ticks_at.push_back(clock.steady_ms());
    if (delays.empty()) return std::int64_t{10'000};
    std::int64_t d = delays.front();
    delays.erase(delays.begin());
    return d;
  };
  clock.script = [&](int sleep_no) {
    if (sleep_no == 3) flags.wake.store(true);
    if (sleep_no == 9) flags.stop.store(true);
  };
  counter_connection_loop(step, flags.stop, flags.wake, clock.hooks());
  // Woken during the third step; then a short delay of 120 ms runs out after three steps;
  // the stop set during the ninth step ends the loop without another tick.
  EXPECT_EQ(ticks_at, (std::vector<std::int64_t>{0, 150, 300}));
  EXPECT_EQ(clock.sleeps, 9);
  EXPECT_FALSE(flags.wake.load());
  for (milliseconds d : clock.asked) EXPECT_EQ(d, milliseconds(50));
}

TEST_F(WorkersTest, ThrowingPassesAreLoggedAndTheWorkersGoOn) {
  auto state = make_state(true);
  open_connection(*state);

  {  // housekeeping
    FakeClock clock;
    clock.budget = 3;
    int runs = 0;
    WorkerHooks hooks = clock.hooks();
    hooks.housekeeping = [&](DbState&) -> Result<void, AppError> {
      if (++runs == 1) throw std::runtime_error("disk on fire");
      return {};
    };
    outbox_housekeeping_loop(state, hooks);
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(held(state->db->mutex)) << "the mutex is released after a throw";
  }
  {  // cloud
    FakeClock clock;
    clock.budget = 31;
    int passes = 0;
    WorkerHooks hooks = clock.hooks();
    hooks.cloud_sync_pass = [&](std::mutex&, DbState&, CloudClient&) -> bool {
      if (++passes == 1) throw std::runtime_error("socket gone");
      return false;
    };
    cloud_worker_loop(state, hooks);
    EXPECT_EQ(passes, 2);
  }
  {  // fiscal: a throwing pass and a throwing tax tick
    FakeClock clock;
    clock.budget = 2;
    int passes = 0, ticks = 0;
    WorkerHooks hooks = clock.hooks();
    hooks.fiscal_queue_pass = [&](std::mutex&, DbState&, FiscalGateway&, const std::function<std::int64_t()>&) -> bool {
      if (++passes == 1) throw 42;
      return false;
    };
    hooks.tax_rules_tick = [&](std::mutex&, DbState&, CloudClient&, std::int64_t) {
      if (++ticks == 1) throw std::runtime_error("bad rule book");
    };
    fiscal_worker_loop(state, state->fiscal, hooks);
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(ticks, 2);
  }
  {  // counter link: a throwing tick waits a second, then ticks again
    LoopFlags flags;
    FakeClock clock;
    std::vector<std::int64_t> ticks_at;
    CounterStep step = [&](std::int64_t) -> std::int64_t {
      ticks_at.push_back(clock.steady_ms());
      if (ticks_at.size() == 1) throw std::runtime_error("no route");
      flags.stop.store(true);
      return 1000;
    };
    counter_connection_loop(step, flags.stop, flags.wake, clock.hooks());
    EXPECT_EQ(ticks_at, (std::vector<std::int64_t>{0, kCounterRetryAfterFailureMs}));
  }

  std::string log = app_log();
  for (const char* line : {"ERROR qiv::backup: housekeeping failed: disk on fire\n",
                           "ERROR qiv::cloud: cloud sync pass failed: socket gone\n",
                           "ERROR qiv::fiscal: fiscal queue pass failed: unknown error\n",
                           "ERROR qiv::fiscal: tax rules check failed: bad rule book\n",
                           "ERROR qiv::lan: counter link tick failed: no route\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "in:\n" << log;
  }
}

// The real thread: named "qiv-lan-counter", it keeps its step (and the link the step holds)
// and lets them go once the stop flag ends the loop.
TEST_F(WorkersTest, CounterLoopThreadIsNamedAndEndsOnStop) {
  struct Held {
    std::promise<void> released;
    ~Held() { released.set_value(); }
  };
  auto held = std::make_shared<Held>();
  std::future<void> released = held->released.get_future();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto wake = std::make_shared<std::atomic<bool>>(false);
  auto name = std::make_shared<std::promise<std::string>>();
  std::future<std::string> got_name = name->get_future();
  auto first = std::make_shared<bool>(true);
  CounterStep step = [held, name, first](std::int64_t) -> std::int64_t {
    if (*first) {
      *first = false;
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      name->set_value(buf);
    }
    return 60'000;
  };
  held.reset();
  ASSERT_TRUE(start_counter_thread(std::move(step), stop, wake));
  ASSERT_EQ(got_name.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(got_name.get(), "qiv-lan-counter");
  stop->store(true);
  EXPECT_EQ(released.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace qiv
