// A counter's LAN client against the real hub behind the real LAN server on a real store:
// pairing with a code the main PC shows, then a sale whose answer the network lost once,
// which the client sends again under its request id and the main PC applies once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <boost/asio/ip/address_v4.hpp>

#include "libs/core/hub_handler.h"
#include "libs/core/tests/support/counter_plans.h"
#include "libs/core/tests/support/hub_store.h"
#include "libs/lan/client/lan_client.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/testing/fault_proxy.h"
#include "libs/lan/testing/test_identity.h"

namespace qiv {
namespace {

using lan_testing::FaultProxy;
using lan_testing::ProxyFault;

constexpr std::int64_t kT = 1'767'225'600'000;
constexpr const char* kCode = "271828";

TEST(LanClientOverTls, PairedClientSendsASaleWhoseAnswerWasLostAndItIsAppliedOnce) {
  testing::HubStore store;
  ASSERT_NO_FATAL_FAILURE(store.open());
  store.exec(
      "INSERT INTO devices (id, store_id, name, kind, machine_id, created_at, updated_at) VALUES "
      "('main-1', 'store-1', 'Front Desk', 'main', 'M-MAIN', 1, 1), "
      "('dev-a', 'store-1', 'Till A', 'counter', 'M-A', 1, 1)");
  auto identity = lan_testing::make_test_identity();
  ASSERT_TRUE(identity.ok()) << identity.error();
  auto handler = std::make_shared<HubHandler>("0.2.4", identity->cert_sha256, store.cell(),
                                              HubClock{[] { return kT; }}, nullptr);
  auto server = start_lan_server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0),
                                 identity->tls, handler);
  ASSERT_TRUE(server.ok()) << server.error().message();
  auto proxy = FaultProxy::start(*identity, server.value().port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  const std::string address = "127.0.0.1:" + std::to_string((*proxy)->port());

  // The user confirmed the fingerprint the fetch showed; pairing pins exactly that.
  auto seen = LanClient::fetch_certificate_sha256(address);
  ASSERT_TRUE(seen.ok()) << seen.error().message;
  EXPECT_EQ(sha256_hex(*seen), identity->cert_sha256);
  handler->open_pairing_code(kCode);
  auto paired = LanClient::pair(address, *seen, PairRequest{kCode, "Till A", "M-A", "0.2.4"});
  ASSERT_TRUE(paired.ok()) << paired.error().message;
  EXPECT_EQ(paired->device_id, "dev-a");

  LanClientOptions options;
  options.sleep = [](std::chrono::milliseconds) {};
  auto client = LanClient::make(address, *parse_sha256_hex(paired->server_cert_sha256), paired->device_id,
                                paired->device_secret, options);
  ASSERT_TRUE(client.ok()) << client.error().message;

  (*proxy)->next(ProxyFault::DropAnswer);
  auto answer = (*client)->batch(testing::request("r-1", testing::sale("s1")));
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer.value(), nlohmann::json::parse("[1,1,1,1]"));
  EXPECT_EQ(store.balance(), 8);
  EXPECT_EQ(store.scalar("SELECT count(*) FROM stock_movements WHERE ref_id = 's1'"), 1);
  EXPECT_EQ(store.scalar("SELECT count(*) FROM lan_applied_requests"), 1);
  // The ping, the pair, the lost batch and the one sent again.
  EXPECT_EQ((*proxy)->requests_forwarded(), 4u);
}

}  // namespace
}  // namespace qiv
