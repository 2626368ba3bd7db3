// The program's running hub: a real LAN server started for a real HubHandler on the
// application state's store, held in the LAN mode as start-up will hold it. The pairing
// commands read the hub through the mode; replacing the mode stops the server.
#include "apps/pos/running_hub.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/asio/ip/address_v4.hpp>

#include "apps/pos/command_services.h"
#include "apps/pos/dispatcher.h"
#include "libs/core/common/data_dir.h"
#include "libs/core/common/log.h"
#include "libs/core/lifecycle/open_database.h"
#include "libs/lan/hub_certificate.h"
#include "libs/lan/testing/test_client.h"
#include "libs/lan/testing/test_identity.h"
#include "libs/lan/wire.h"
#include "libs/store_db/connection.h"
#include "libs/store_db/sql_exec.h"

namespace qiv {
namespace {

namespace fs = std::filesystem;
using boost::asio::ip::address_v4;
using boost::asio::ip::tcp;
using lan_testing::ClientOptions;
using lan_testing::TestClient;
using nlohmann::json;

// The handler's clock stands still at this value, so the server time in a reply can be compared
// exactly.
constexpr std::int64_t kT = 1'767'225'600'000;

// The handler is given the hash of the same identity whose TLS material the server uses, so the
// fingerprint shown for pairing can be checked against the certificate a client receives.
// Commands, handler and server all work on one store, opened in SetUp.
class RunningHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qiv-running-hub-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    DbState db = new_service_state(root_ / "data", {}, MachineId{});
    db.vault.sealer = MachineSealer(root_ / "machine.key");
    state_ = new_app_state(std::move(db), nullptr, nullptr);
    dispatcher_ = std::make_unique<Dispatcher>(CommandContext{state_, std::make_shared<CommandServices>()}, runtime_);

    DbState& store = state_->db->state;
    auto made = open_database(store, std::nullopt);
    ASSERT_TRUE(made.ok()) << made.error().message;
    auto bound = exec_batch(store.connection->handle(), "INSERT INTO app_meta (key, value) VALUES ('store_id', 'store-1')");
    ASSERT_TRUE(bound.ok()) << bound.error().message();
    // The store id was written through this connection; closing it makes the next open find a
    // store already bound.
    store.connection.reset();
    auto opened = open_database(store, std::nullopt);
    ASSERT_TRUE(opened.ok()) << opened.error().message;

    // A failed ASSERT in SetUp skips the test body, so tests may rely on the store, identity and
    // handler being there.
    auto identity = lan_testing::make_test_identity();
    ASSERT_TRUE(identity.ok()) << identity.error();
    identity_ = std::move(identity).value();
    handler_ = std::make_shared<HubHandler>("0.2.4", identity_.cert_sha256, state_->db, HubClock{[] { return kT; }},
                                            nullptr);
  }
  void TearDown() override {
    LanMode old = replace_lan_mode(*state_->lan, LanSingle{});
    // Destroys a hub still held by the mode now instead of at the end of the function, so the
    // server has stopped before its store's directory is removed.
    old = LanSingle{};
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Listens on loopback only. Port 0 lets the system choose a free port, which the hub's port()
  // then reports; a failed start comes back as an error code.
  Result<std::unique_ptr<RunningHub>, std::error_code> start(std::uint16_t port, LanServerLimits limits = {}) {
    return start_running_hub(tcp::endpoint(address_v4::loopback(), port), identity_.tls, handler_, limits);
  }

  // Accepts only the test identity's certificate. A failed connection is recorded without ending
  // the test and gives null, so callers must assert the pointer before using it.
  std::unique_ptr<TestClient> pinned_client(std::uint16_t port) {
    ClientOptions options;
    options.pin_sha256 = identity_.cert_sha256;
    auto client = TestClient::connect(port, options);
    EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error());
    return client.ok() ? std::move(client).value() : nullptr;
  }

  fs::path root_;
  TaskRuntime runtime_;
  std::shared_ptr<AppState> state_;
  std::unique_ptr<Dispatcher> dispatcher_;
  lan_testing::TestIdentity identity_;
  std::shared_ptr<HubHandler> handler_;
};

TEST_F(RunningHubTest, HeldInTheMainModeItServesPairsAndStopsWhenTheModeIsReplaced) {
  auto hub = start(0);
  ASSERT_TRUE(hub.ok()) << hub.error().message();
  // Read before the hub is moved into the mode below, after which hub.value() is empty.
  const std::uint16_t port = hub.value()->port();
  ASSERT_NE(port, 0);
  EXPECT_EQ(hub.value()->handler(), handler_);
  LanMode none = replace_lan_mode(*state_->lan, LanMain{std::move(hub).value(), port, std::nullopt});

  auto client = pinned_client(port);
  ASSERT_TRUE(client);
  auto ping = client->post(kRoutePing, "{}");
  ASSERT_TRUE(ping.ok()) << ping.error();
  EXPECT_EQ(ping.value().status, 200);
  EXPECT_EQ(ping.value().header(kHeaderServerTime), std::to_string(kT));

  // The code the main PC shows carries the fingerprint of the certificate counters are served.
  const json issued =
      json::parse(answer_envelope(dispatcher_->run(*find_command("lan_pairing_code"), json::object())));
  ASSERT_TRUE(issued.contains("ok")) << issued;
  // One side comes from the command's answer, the other from the certificate this client received
  // in its handshake.
  EXPECT_EQ(issued["ok"]["fingerprint"], short_fingerprint(client->server_cert_sha256()));
  // The code issued through the dispatcher is spent over the network, which works only if both
  // reach the same handler.
  auto request = write_pair_request(PairRequest{issued["ok"]["code"].get<std::string>(), "Till 1", "", "0.2.4"});
  ASSERT_TRUE(request.ok());
  auto paired = client->post(kRoutePair, request.value());
  ASSERT_TRUE(paired.ok()) << paired.error();
  EXPECT_EQ(paired.value().status, 200) << paired.value().body;

  // While it runs the port is taken.
  auto second = start(port);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), std::errc::address_in_use);

  // The mode handed back still holds the hub, so the server runs until it is dropped here,
  // with the LAN mutex already released.
  LanMode old = replace_lan_mode(*state_->lan, LanSingle{});
  ASSERT_TRUE(std::holds_alternative<LanMain>(old));
  EXPECT_TRUE(std::get<LanMain>(old).hub);
  // Replacing the mode alone stops nothing: the client's connection is still open while old owns
  // the hub.
  EXPECT_FALSE(client->server_closed());
  old = LanSingle{};

  // Waits for the close instead of looking once, as it reaches the client over the network.
  EXPECT_TRUE(client->wait_closed().closed);
  EXPECT_FALSE(TestClient::connect(port).ok());
  // Asks for the same port number instead of 0, so success shows that the listening socket was
  // released.
  auto again = start(port);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(again.value()->port(), port);
  // A server is listening again, but it was never put in the LAN mode. The command goes by the
  // mode, so it still answers that nothing was started.
  EXPECT_EQ(answer_envelope(dispatcher_->run(*find_command("lan_pairing_code"), json::object())),
            R"({"err":{"code":"LAN_NOT_LISTENING","message":"This PC cannot serve counters now: not started"}})");
}

TEST_F(RunningHubTest, TheServersLinesGoToTheProgramsLogUnderTheLanTarget) {
  const fs::path log_home = root_ / "log-home";
  // Done before the server starts, so its lines land in this test's own log file.
  ASSERT_TRUE(redirect_logger_for_tests(log_home));
  LanServerLimits limits;
  limits.max_connections_per_peer = 1;
  auto hub = start(0, limits);
  ASSERT_TRUE(hub.ok()) << hub.error().message();
  const std::uint16_t port = hub.value()->port();

  auto first = pinned_client(port);
  ASSERT_TRUE(first);
  EXPECT_FALSE(TestClient::connect(port).ok());  // one over the cap: closed before the handshake
  // Pushes out lines still waiting to be written before the file is read.
  flush_log();
  std::ifstream in(logs_dir(log_home) / "app.log");
  std::stringstream text;
  text << in.rdbuf();
  // The search starts at the level and ends at the line break, so the text before the level does
  // not matter but nothing may follow the address.
  EXPECT_NE(text.str().find(" WARN  qiv::lan: connection limit reached for 127.0.0.1\n"), std::string::npos)
      << text.str();
}

}  // namespace
}  // namespace qiv
