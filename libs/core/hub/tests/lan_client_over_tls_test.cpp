// A counter's LAN client against the real hub behind the real LAN server on a real store:
// pairing with a code the main PC shows, then a sale whose answer the network lost once,
// which the client sends again under its request id and the main PC applies once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/core/testing/counter_plans.h"
#include "libs/core/testing/hub_on_tls.h"
#include "libs/lan/client/lan_client.h"
#include "libs/lan/testing/fault_proxy.h"

namespace qiv {
namespace {

using lan_testing::FaultProxy;
using lan_testing::ProxyFault;

constexpr const char* kCode = "271828";

class LanClientOverTls : public testing::HubOnTls {};

TEST_F(LanClientOverTls, PairedClientSendsASaleWhoseAnswerWasLostAndItIsAppliedOnce) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto proxy = FaultProxy::start(identity_, server_->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  const std::string address = "127.0.0.1:" + std::to_string((*proxy)->port());

  // The user confirmed the fingerprint the fetch showed; pairing pins exactly that.
  auto seen = LanClient::fetch_certificate_sha256(address);
  ASSERT_TRUE(seen.ok()) << seen.error().message;
  EXPECT_EQ(sha256_hex(*seen), identity_.cert_sha256);
  handler_->open_pairing_code(kCode);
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
  EXPECT_EQ(store_.balance(), 8);
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM stock_movements WHERE ref_id = 's1'"), 1);
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM lan_applied_requests"), 1);
  // The ping, the pair, the lost batch and the one sent again.
  EXPECT_EQ((*proxy)->requests_forwarded(), 4u);
}

}  // namespace
}  // namespace qiv
