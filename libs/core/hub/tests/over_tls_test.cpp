// A counter's whole exchange with the main PC over TLS on 127.0.0.1: the real hub behind the
// real LAN server on a real store. Pairing answers the certificate the counter actually saw and
// a secret that only its hash on the main PC vouches for; a batch whose answer the network lost
// after the commit is resent under its request id and applied once.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "libs/core/testing/counter_plans.h"
#include "libs/core/testing/hub_on_tls.h"
#include "libs/core/testing/sha256_text.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/testing/fault_proxy.h"
#include "libs/lan/testing/test_client.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

using lan_testing::ClientOptions;
using lan_testing::FaultProxy;
using lan_testing::Headers;
using lan_testing::ProxyFault;
using lan_testing::TestClient;
using nlohmann::json;

constexpr const char* kCode = "314159";

using testing::sha256_text_hex;

class HubOverTls : public testing::HubOnTls {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HubOnTls::SetUp());
    ASSERT_NO_FATAL_FAILURE(start());
  }

  // A counter pinning the main PC's certificate, connecting to `port`.
  std::unique_ptr<TestClient> counter(std::uint16_t port) {
    ClientOptions options;
    options.pin_sha256 = identity_.cert_sha256;
    auto client = TestClient::connect(port, options);
    EXPECT_TRUE(client.ok()) << (client.ok() ? "" : client.error());
    return client.ok() ? std::move(client).value() : nullptr;
  }

  PairResponse pair_till_a(TestClient& client) {
    handler_->open_pairing_code(kCode);
    auto body = write_pair_request(PairRequest{kCode, "Till A", "M-A", "0.2.4"});
    EXPECT_TRUE(body.ok());
    auto answer = client.post(kRoutePair, body.ok() ? body.value() : "");
    EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
    if (!answer.ok()) return {};
    EXPECT_EQ(answer.value().status, 200) << answer.value().body;
    auto read = parse_pair_response(answer.value().body);
    EXPECT_TRUE(read.ok()) << answer.value().body;
    return read.ok() ? read.value() : PairResponse{};
  }

  static std::string sale_batch(const char* request_id) {
    auto body = write_batch_request(testing::request(request_id, testing::sale("s1")));
    EXPECT_TRUE(body.ok());
    return body.ok() ? body.value() : std::string();
  }

};

TEST_F(HubOverTls, APairAnswersTheCertificateSeenAndASecretOnlyItsStoredHashVouchesFor) {
  auto client = counter(server_->port());
  ASSERT_TRUE(client);
  const PairResponse paired = pair_till_a(*client);
  EXPECT_EQ(paired.server_cert_sha256, client->server_cert_sha256());
  EXPECT_EQ(paired.device_id, "dev-a");
  EXPECT_EQ(paired.store_id, "store-1");
  EXPECT_EQ(paired.main_name, "Front Desk");
  ASSERT_EQ(paired.device_secret.size(), 64u);

  // The main PC keeps the secret's hash and nothing from which the secret could be read back.
  EXPECT_EQ(store_.scalar("SELECT secret_sha256 FROM device_credentials WHERE device_id = 'dev-a'"),
            sha256_text_hex(paired.device_secret));
  EXPECT_EQ(store_.snapshot().dump().find(paired.device_secret), std::string::npos);

  // Another secret is refused before the hub runs anything, and its connection closed; the
  // answered one is taken.
  std::string wrong = paired.device_secret;
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  auto refused = client->post(kRouteBatch, sale_batch("r-0"), {{"Authorization", "Device dev-a:" + wrong}});
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused.value().status, 401);
  EXPECT_TRUE(client->wait_closed().closed);
  EXPECT_EQ(store_.balance(), 10);
  auto till = counter(server_->port());
  ASSERT_TRUE(till);
  auto taken = till->post(kRouteBatch, sale_batch("r-1"), {{"Authorization", "Device dev-a:" + paired.device_secret}});
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_EQ(taken.value().status, 200) << taken.value().body;
  EXPECT_EQ(store_.balance(), 8);
}

TEST_F(HubOverTls, ABatchWhoseAnswerWasLostIsAnsweredAgainAndAppliedOnce) {
  auto proxy = FaultProxy::start(identity_, server_->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  auto pairing = counter(proxy.value()->port());
  ASSERT_TRUE(pairing);
  const PairResponse paired = pair_till_a(*pairing);
  const Headers auth = {{"Authorization", "Device dev-a:" + paired.device_secret}};

  proxy.value()->next(ProxyFault::DropAnswer);
  {
    auto lost = counter(proxy.value()->port());
    ASSERT_TRUE(lost);
    auto answer = lost->post(kRouteBatch, sale_batch("r-1"), auth);
    EXPECT_FALSE(answer.ok()) << "answered " << answer.value().status;
  }
  // The main PC did the work: the sale is in and its answer kept under the request id.
  EXPECT_EQ(store_.balance(), 8);
  const json kept = store_.scalar("SELECT result_json FROM lan_applied_requests WHERE request_id = 'r-1'");
  ASSERT_TRUE(kept.is_string()) << kept;

  auto retry = counter(proxy.value()->port());
  ASSERT_TRUE(retry);
  auto answer = retry->post(kRouteBatch, sale_batch("r-1"), auth);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
  EXPECT_EQ(answer.value().body, kept.get<std::string>());
  EXPECT_EQ(answer.value().body, "[1,1,1,1]");
  EXPECT_EQ(proxy.value()->requests_forwarded(), 3u);  // the pair, the lost batch, the retry
  EXPECT_EQ(store_.balance(), 8);
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM stock_movements WHERE ref_id = 's1'"), 1);
  EXPECT_EQ(store_.scalar("SELECT count(*) FROM lan_applied_requests"), 1);
}

}  // namespace
}  // namespace qiv
