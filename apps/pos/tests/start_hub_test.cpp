// The hub's start on a real store in a temporary data folder: the LAN modes it moves and those
// it leaves alone, a port someone else holds, a TLS identity it cannot open, and two starts at
// once. The server is real and serves on loopback.
#include "apps/pos/lan/start_hub.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "apps/pos/tests/support/spawned_program.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/hub/identity.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/lan/hub_certificate.h"
#include "libs/lan/testing/test_client.h"
#include "libs/lan/wire.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::address_v4;
using boost::asio::ip::tcp;
using nlohmann::json;

// What the hub announced, and how many announcements were withdrawn.
struct Announcements {
  // Two starts may announce from different threads, and advertisements are counted as they are
  // destroyed, so both fields are changed under this mutex.
  std::mutex mutex;
  std::vector<HubAnnouncement> made;
  int withdrawn = 0;
};

// The announcement lasts as long as this object, and its destructor counts as the withdrawal. The
// log is not owned and has to outlive it.
class TestAdvertisement final : public HubAdvertisement {
 public:
  explicit TestAdvertisement(Announcements* log) : log_(log) {}
  ~TestAdvertisement() override {
    std::lock_guard lock(log_->mutex);
    ++log_->withdrawn;
  }

 private:
  Announcements* log_;
};

// A paired counter's link that never reaches its main PC: nothing is sent when it is built.
std::shared_ptr<CounterLink> idle_link() {
  // These values come back in the counter row of the status table below. The fingerprint there is
  // the first 16 of the 64 letters "a", in upper case and groups of four.
  CounterConfig config{"127.0.0.1:9", std::string(64, 'a'), "dev-1", std::string(64, 'b'),
                       "store-1", "Shop", "Main PC", "Till A", 1};
  return std::move(open_counter_link(config, "0.2.4")).value();
}

// A listening socket on loopback, as another program holds a port.
struct HeldPort {
  // Declared before the acceptor, which uses it and so has to be destroyed first.
  boost::asio::io_context io;
  tcp::acceptor acceptor{io};
  // Port 0 lets the system choose a free port, which port() then reports. The throwing forms of
  // open, bind and listen are used, so a port already taken ends in a boost system_error.
  explicit HeldPort(std::uint16_t port = 0) {
    tcp::endpoint at(address_v4::loopback(), port);
    acceptor.open(at.protocol());
    acceptor.bind(at);
    acceptor.listen();
  }
  std::uint16_t port() const { return acceptor.local_endpoint().port(); }
};

// Tries to hold the port itself and gives it up again on return, so the answer is true only of
// that moment.
bool port_is_free(std::uint16_t port) {
  try {
    HeldPort held(port);
    return true;
  } catch (const boost::system::system_error&) {
    return false;
  }
}

// Gives each test its own data folder, log folder and machine key under one temporary root. Tests
// call start_hub directly with options_, or go through the dispatcher as the retry command does;
// both work on the same state_.
class StartHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qiv-start-hub-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    ASSERT_TRUE(redirect_logger_for_tests(root_ / "log-home"));
    DbState db = new_service_state(root_ / "data", {}, MachineId{});
    // The key file plays the part of the PC: a sealer over another key file stands for another
    // machine.
    db.vault.sealer = MachineSealer(root_ / "machine.key");
    state_ = new_app_state(std::move(db), nullptr, nullptr);
    auto services = std::make_shared<CommandServices>();
    // options_ reaches only the direct calls to start_hub. The retry command runs through the
    // dispatcher and takes its loopback address from this setting.
    services->test_settings = {{"lanBindAddress", "127.0.0.1"}};
    dispatcher_ = std::make_unique<Dispatcher>(CommandContext{state_, services}, runtime_);
    options_.bind_address = address_v4::loopback();
    options_.advertise = [this](const HubAnnouncement& a) -> Result<std::unique_ptr<HubAdvertisement>, AppError> {
      std::lock_guard lock(announced_.mutex);
      announced_.made.push_back(a);
      return std::unique_ptr<HubAdvertisement>(std::make_unique<TestAdvertisement>(&announced_));
    };
  }
  void TearDown() override {
    // Takes the hub out of the state while announced_ still exists. Members are destroyed in
    // reverse order, so announced_ goes before state_, and an advertisement left in the state
    // would then write to a log that is gone.
    LanMode old = replace_lan_mode(*state_->lan, LanSingle{});
    // Overwriting the returned mode drops it at this point, before the folder is removed.
    old = LanSingle{};
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // The store as start-up leaves it, with its main PC's row and the store's name.
  void open_store() {
    // The database is opened twice: the first time to create it, so that the rows can be inserted,
    // and again so that the second open finds the store id already there, as on an ordinary start.
    DbState& db = state_->db->state;
    auto made = open_database(db, std::nullopt);
    ASSERT_TRUE(made.ok()) << made.error().message;
    auto bound = exec_batch(db.connection->handle(),
                            "INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1');"
                            "INSERT INTO store (id, store_id, store_name, created_at, updated_at) "
                            "VALUES ('store-1', 'store-1', 'Corner Pharmacy', 1, 1);"
                            "INSERT INTO devices (id, store_id, name, kind, created_at, updated_at) "
                            "VALUES ('main-1', 'store-1', 'Front Desk', 'main', 1, 1)");
    ASSERT_TRUE(bound.ok()) << bound.error().message();
    // The first connection is let go before the same database is opened again.
    db.connection.reset();
    auto opened = open_database(db, std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
  }

  // The address list is a fixed one, so the expected JSON does not depend on the machine's
  // network. A failed snapshot gives its error code in place of JSON.
  std::string status() {
    auto s = lan_status_snapshot(*state_->lan, [] { return std::vector<std::string>{"10.0.0.5"}; });
    return s.ok() ? lan_status_json(s.value()).dump() : s.error().code;
  }
  // Null when the mode is not main, and also when it is main but the start failed. The pointer
  // owns nothing and is good only until the mode is replaced.
  const HubRuntime* running() {
    std::lock_guard lock(state_->lan->mutex);
    const auto* main = std::get_if<LanMain>(&state_->lan->mode);
    return main ? main->hub.get() : nullptr;
  }
  std::string log_text() {
    // Flushed first, so that lines already logged are in the file when it is read.
    flush_log();
    std::ifstream in(logs_dir(root_ / "log-home") / "app.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path identity_file() const { return lan_hub_path(root_ / "data"); }

  fs::path root_;
  TaskRuntime runtime_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  HubStartOptions options_;
  Announcements announced_;
};

TEST_F(StartHubTest, AStoreOpenOnAStandAlonePcServesCountersAndASecondStartKeepsThatHub) {
  ASSERT_NO_FATAL_FAILURE(open_store());
  // Port 0 avoids clashes with other programs; the real port is read from the hub afterwards and
  // expected in the status, the announcement and the log line.
  start_hub(*state_, 0, options_);
  const HubRuntime* hub = running();
  ASSERT_NE(hub, nullptr) << status();
  const std::uint16_t port = hub->port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(status(), R"({"mode":"main","listening":true,"port":)" + std::to_string(port) +
                          R"(,"addresses":["10.0.0.5"],"error":null})");
  ASSERT_EQ(announced_.made.size(), 1u);
  const HubAnnouncement& a = announced_.made[0];
  EXPECT_EQ(std::tie(a.store_id, a.store_name, a.main_name, a.version, a.port),
            std::make_tuple("store-1", "Corner Pharmacy", "Front Desk", "0.2.4", port));
  EXPECT_NE(log_text().find(" INFO  qiv::lan: serving counters on port " + std::to_string(port) + "\n"),
            std::string::npos);

  // Served with the identity kept in the data folder, which counters pin.
  std::string kept;
  {
    // The block limits the lock to reading the identity, so the database mutex is free again
    // before the client connects. Loading has to return the kept identity: a newly made one would
    // have another fingerprint than the server's.
    std::lock_guard lock(state_->db->mutex);
    auto identity = load_hub_identity(state_->db->state);
    ASSERT_TRUE(identity.ok()) << identity.error().message;
    kept = certificate_fingerprint_hex(identity.value());
  }
  lan_testing::ClientOptions pinned;
  pinned.pin_sha256 = kept;
  auto client = lan_testing::TestClient::connect(port, pinned);
  ASSERT_TRUE(client.ok()) << client.error();
  auto ping = client.value()->post(kRoutePing, "{}");
  ASSERT_TRUE(ping.ok()) << ping.error();
  EXPECT_EQ(ping.value().status, 200);

  // Startup again, and a retry: the same hub serves on, announced once.
  start_hub(*state_, 0, options_);
  EXPECT_EQ(running(), hub);
  EXPECT_EQ(json::parse(answer_envelope(dispatcher_->run(*find_command("lan_retry_hub"), json::object())))["ok"]["port"],
            port);
  EXPECT_EQ(running(), hub);
  EXPECT_EQ(announced_.made.size(), 1u);
  // Zero means the advertisement handed to the first start is still alive, which the matching hub
  // pointer alone would not show.
  EXPECT_EQ(announced_.withdrawn, 0);
}

TEST_F(StartHubTest, APortHeldByAnotherProgramLeavesTheErrorUntilARetryFindsItFree) {
  ASSERT_NO_FATAL_FAILURE(open_store());
  // The port is held first and then asked for by number, so the clash is certain. Holding it by
  // pointer lets the test free it midway.
  auto held = std::make_unique<HeldPort>();
  const std::uint16_t port = held->port();
  const std::string why = "io error: port " + std::to_string(port) + ": Address already in use";
  start_hub(*state_, port, options_);
  // A failed start still moves the mode to main, with listening false, a null port and the reason,
  // so the status can show why no counter gets through.
  EXPECT_EQ(status(), R"({"mode":"main","listening":false,"port":null,"addresses":[],"error":")" + why + R"("})");
  EXPECT_NE(log_text().find(" ERROR qiv::lan: cannot serve counters on port " + std::to_string(port) + ": " + why + "\n"),
            std::string::npos)
      << log_text();
  EXPECT_TRUE(announced_.made.empty());

  // The retry reads the port afresh, from the environment, and serves on loopback.
  held.reset();
  ::setenv("QIV_LAN_PORT", std::to_string(port).c_str(), 1);
  // The variable is set only around this call, so later tests in the same process do not inherit
  // the port.
  const std::string answer = answer_envelope(dispatcher_->run(*find_command("lan_retry_hub"), json::object()));
  ::unsetenv("QIV_LAN_PORT");
  const json retried = json::parse(answer);
  ASSERT_TRUE(retried.contains("ok")) << answer;
  EXPECT_EQ(retried["ok"]["mode"], "main");
  EXPECT_EQ(retried["ok"]["listening"], true);
  EXPECT_EQ(retried["ok"]["port"], port);
  // The command reports the machine's real addresses, unlike status(), which has its own fixed
  // list.
  EXPECT_EQ(retried["ok"]["addresses"], json(local_addresses()));
  EXPECT_EQ(retried["ok"]["error"], nullptr);
  EXPECT_TRUE(lan_testing::TestClient::connect(port).ok());
}

TEST_F(StartHubTest, CountersUnpairedPcsAndPcsWithoutAStoreAreNotServed) {
  struct Case {
    const char* what;
    // A function, so that the mode is built afresh just before its row runs.
    std::function<LanMode()> before;
    bool store_open;
    std::string after;  // the status
  };
  auto link = idle_link();
  // The order matters: once a row has opened the store it stays open, so the rows without a store
  // come first. The second row also shows that an earlier failure is cleared, going from main with
  // an error to plain single.
  const std::vector<Case> cases = {
      {"single, no store", [] { return LanSingle{}; }, false, R"({"mode":"single"})"},
      {"main after a failure, no store", [] { return LanMain{nullptr, 48620, "io error: port 48620: x"}; }, false,
       R"({"mode":"single"})"},
      {"unpaired", [] { return LanUnpaired{"the pairing file is damaged"}; }, true,
       R"({"mode":"unpaired","error":"the pairing file is damaged"})"},
      {"counter", [&] { return LanCounter{link}; }, true,
       R"({"mode":"counter","deviceId":"dev-1","deviceName":"Till A","mainName":"Main PC",)"
       R"("mainAddress":"127.0.0.1:9","storeName":"Shop","connected":false,"error":null,"clockOffsetMs":0,)"
       R"("mainVersion":null,"latencyMs":null,"retryAt":null,"failedAttempts":0,"fingerprint":"AAAA AAAA AAAA AAAA"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The store is set up once and shared by the later rows, as open_store inserts fixed ids.
    if (c.store_open && !database_open(state_->db->state)) {
      ASSERT_NO_FATAL_FAILURE(open_store());
    }
    LanMode old = replace_lan_mode(*state_->lan, c.before());
    start_hub(*state_, 0, options_);
    EXPECT_EQ(status(), c.after);
    // The start has to turn back before it loads an identity, since loading one would create the
    // file.
    EXPECT_FALSE(fs::exists(identity_file()));
  }
  {
    std::lock_guard lock(state_->lan->mutex);
    ASSERT_TRUE(std::holds_alternative<LanCounter>(state_->lan->mode));
    // Compares the link object itself, since a link rebuilt from the same settings would give the
    // same status text.
    EXPECT_EQ(std::get<LanCounter>(state_->lan->mode).link, link);
  }
  EXPECT_TRUE(announced_.made.empty());
}

TEST_F(StartHubTest, AnIdentitySealedOnAnotherPcIsReportedAndKept) {
  ASSERT_NO_FATAL_FAILURE(open_store());
  {
    // A second state over the same data folder but with another key makes the identity first, so
    // the file exists and the fixture's own sealer cannot open it.
    DbState elsewhere = new_service_state(root_ / "data", {}, MachineId{});
    elsewhere.vault.sealer = MachineSealer(root_ / "other-machine.key");
    ASSERT_TRUE(load_hub_identity(elsewhere).ok());
  }
  std::string expected;
  {
    std::lock_guard lock(state_->db->mutex);
    auto refused = load_hub_identity(state_->db->state);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, "VAULT_ERROR");
    // The message is taken from a direct load and then expected unchanged in both the status and
    // the log.
    expected = refused.error().message;
  }
  // Counters pin the fingerprint of this identity, so replacing an unreadable file with a new one
  // would cut them off. Comparing the bytes before and after shows that the start left it alone.
  const std::string before = testing::read_text(identity_file());

  start_hub(*state_, 0, options_);
  // Dumping the message as JSON adds the quotes and any escapes it needs.
  EXPECT_EQ(status(), R"({"mode":"main","listening":false,"port":null,"addresses":[],"error":)" +
                          json(expected).dump() + "}");
  EXPECT_NE(log_text().find(" ERROR qiv::lan: cannot serve counters on port 0: " + expected + "\n"), std::string::npos);
  EXPECT_EQ(testing::read_text(identity_file()), before);
}

TEST_F(StartHubTest, OfTwoStartsAtOnceOneServesAndTheOtherStopsItsServerAndWithdrawsItsAnnouncement) {
  ASSERT_NO_FATAL_FAILURE(open_store());
  // Both starts hold a listening server before either records it.
  std::latch both_listening(2);
  int announced_with_lan_mutex_held = 0;
  options_.advertise = [&](const HubAnnouncement& a) -> Result<std::unique_ptr<HubAdvertisement>, AppError> {
    // The try runs on another thread because a thread that already holds a plain mutex may not try
    // it again. If the start kept the LAN mutex while announcing, this would give false and raise
    // the counter.
    const bool lan_free = std::async(std::launch::async, [&] {
                            if (!state_->lan->mutex.try_lock()) return false;
                            state_->lan->mutex.unlock();
                            return true;
                          }).get();
    {
      std::lock_guard lock(announced_.mutex);
      announced_.made.push_back(a);
      if (!lan_free) ++announced_with_lan_mutex_held;
    }
    both_listening.arrive_and_wait();
    return std::unique_ptr<HubAdvertisement>(std::make_unique<TestAdvertisement>(&announced_));
  };
  std::thread first([&] { start_hub(*state_, 0, options_); });
  std::thread second([&] { start_hub(*state_, 0, options_); });
  first.join();
  second.join();

  ASSERT_EQ(announced_.made.size(), 2u);
  EXPECT_EQ(announced_with_lan_mutex_held, 0);
  // Both threads have been joined, so the losing start has to have destroyed its advertisement by
  // the time it returned.
  EXPECT_EQ(announced_.withdrawn, 1);
  const HubRuntime* hub = running();
  ASSERT_NE(hub, nullptr);
  const std::uint16_t a = announced_.made[0].port;
  const std::uint16_t b = announced_.made[1].port;
  ASSERT_NE(a, b);
  const std::uint16_t winner = hub->port();
  // With ports 40001 and 40002 announced and the recorded hub on 40002, the loser is 40001. Which
  // start wins is left open.
  const std::uint16_t loser = winner == a ? b : a;
  EXPECT_TRUE(winner == a || winner == b);
  // Being able to bind the loser's port shows that its server has stopped listening, not merely
  // been forgotten; the winner's port has to refuse the same attempt.
  EXPECT_TRUE(port_is_free(loser));
  EXPECT_FALSE(port_is_free(winner));
}

}  // namespace
}  // namespace qiv
