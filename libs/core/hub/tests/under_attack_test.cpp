// The real hub behind the real LAN server on a real store, attacked by a machine on the shop's
// network that was never paired (from other loopback addresses), while a paired counter sells
// through its own LAN client and a new PC pairs: bodies announced without credentials hold no
// memory the counter's sale waits on, and connections held idle keep nobody out.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/core/testing/counter_plans.h"
#include "libs/core/testing/hub_on_tls.h"
#include "libs/lan/client/lan_client.h"
#include "libs/lan/testing/test_client.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

using lan_testing::ClientOptions;
using lan_testing::post_head;
using lan_testing::TestClient;

class HubUnderAttack : public testing::HubOnTls {
 protected:
  void start(LanServerLimits limits = {}) {
    LanServerOptions options;
    options.limits = limits;
    HubOnTls::start(options);
  }

  // A new PC pairs under `name` with a code the owner just opened, through the counter's client.
  Result<PairResponse, LanError> pair(const char* code, const char* name, const char* machine) {
    handler_->open_pairing_code(code);
    return LanClient::pair(address_, *parse_sha256_hex(identity_.cert_sha256), PairRequest{code, name, machine, "0.2.4"});
  }

  std::unique_ptr<LanClient> counter_client(const PairResponse& paired) {
    auto client = LanClient::make(address_, *parse_sha256_hex(paired.server_cert_sha256), paired.device_id,
                                  paired.device_secret);
    EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error().message);
    return client.ok() ? std::move(client).value() : nullptr;
  }

  // A TLS connection from `source` that completed its handshake, or none.
  std::unique_ptr<TestClient> connect_from(const std::string& source) {
    ClientOptions options;
    options.source_address = source;
    auto client = TestClient::connect(server_->port(), options);
    return client.ok() ? std::move(client).value() : nullptr;
  }

};

TEST_F(HubUnderAttack, BodiesAnnouncedWithoutCredentialsNeverHoldUpACountersSale) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto paired = pair("314159", "Till A", "M-A");
  ASSERT_TRUE(paired.ok()) << paired.error().message;
  auto till = counter_client(*paired);
  ASSERT_TRUE(till);

  // Twenty connections announce 8 MiB batches, more than the server's body memory, and send one
  // byte each: without credentials, or with a secret the main PC never gave.
  std::vector<std::unique_ptr<TestClient>> holders;
  const std::string forged = "Device " + paired->device_id + ":" + std::string(64, '0');
  for (int i = 0; i < 20; ++i) {
    auto holder = connect_from(i % 2 == 0 ? "127.0.0.2" : "127.0.0.3");
    ASSERT_TRUE(holder);
    lan_testing::Headers headers;
    if (i % 4 == 1) headers.emplace_back("Authorization", forged);
    ASSERT_TRUE(holder->send(post_head(kRouteBatch, kMaxBodyBytes, headers) + "{").ok());
    holders.push_back(std::move(holder));
  }

  auto sale = till->batch(testing::request("r-1", testing::sale("s1")));
  ASSERT_TRUE(sale.ok()) << sale.error().code << ": " << sale.error().message;
  EXPECT_EQ(sale.value(), nlohmann::json::parse("[1,1,1,1]"));
  EXPECT_EQ(store_.balance(), 8);

  // Each was refused for its credentials, its body never read, and its connection closed.
  const std::string not_paired = R"({"code":"LAN_NOT_PAIRED","message":"This counter is not paired with the main PC)";
  for (auto& holder : holders) {
    auto answer = holder->read_answer();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, 401);
    EXPECT_EQ(answer.value().body.substr(0, not_paired.size()), not_paired) << answer.value().body;
    EXPECT_TRUE(holder->wait_closed().closed);
  }
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM lan_applied_requests"), 1);
}

TEST_F(HubUnderAttack, IdleConnectionsFromOtherAddressesKeepNeitherACounterNorANewPcOut) {
  LanServerLimits limits;
  // Held for longer than the test runs: only the slots' shares can let the counter in.
  limits.unauthenticated_wait = std::chrono::minutes(10);
  ASSERT_NO_FATAL_FAILURE(start(limits));
  auto paired = pair("314159", "Till A", "M-A");
  ASSERT_TRUE(paired.ok()) << paired.error().message;
  auto till = counter_client(*paired);
  ASSERT_TRUE(till);
  ASSERT_TRUE(till->ping().ok());

  // 288 connections from nine addresses finish their handshakes and send nothing.
  std::vector<std::unique_ptr<TestClient>> holders;
  for (int peer = 2; peer <= 10; ++peer) {
    for (int i = 0; i < 32; ++i) {
      auto holder = connect_from("127.0.0." + std::to_string(peer));
      if (holder) holders.push_back(std::move(holder));
    }
  }

  // The counter, on new connections after a restart, sells, and its heartbeat goes on.
  till->reset_connections();
  auto sale = till->batch(testing::request("r-1", testing::sale("s1")));
  ASSERT_TRUE(sale.ok()) << sale.error().code << ": " << sale.error().message;
  EXPECT_EQ(store_.balance(), 8);
  EXPECT_TRUE(till->ping().ok());

  // A new PC pairs, and is served as a counter.
  auto second = pair("271828", "Till B", "M-B");
  ASSERT_TRUE(second.ok()) << second.error().message;
  auto till_b = counter_client(*second);
  ASSERT_TRUE(till_b);
  auto listed = till_b->call(CallRequest{"list_backups", nullptr});
  ASSERT_TRUE(listed.ok()) << listed.error().code << ": " << listed.error().message;
  EXPECT_TRUE(listed.value().is_array()) << listed.value();
}

}  // namespace
}  // namespace qiv
