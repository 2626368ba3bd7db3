// The fault proxy that later tests put between a counter's client and the LAN server: each
// fault must lose exactly what it says, on the right side of the server.
#include "libs/lan/testing/fault_proxy.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/server_fixture.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using lan_testing::FakeHub;
using lan_testing::FaultProxy;
using lan_testing::Headers;
using lan_testing::ProxyFault;
using lan_testing::ServerFixture;
using lan_testing::TestClient;

const std::string kQuery = R"({"sql":"SELECT 1","method":"all"})";
const Headers kAuth = {{"Authorization", "Device dev-1:s3cret"}};

TEST(FaultProxy, EachFaultLosesWhatItSays) {
  struct Case {
    ProxyFault fault;
    bool answered;
    std::vector<std::string> hub_calls;  // what reached the server
  };
  const std::vector<Case> cases = {
      {ProxyFault::Pass, true, {"authenticate", "query"}},
      {ProxyFault::Delay, true, {"authenticate", "query"}},
      {ProxyFault::DropRequest, false, {}},
      {ProxyFault::DropAnswer, false, {"authenticate", "query"}},
      {ProxyFault::Reset, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fault));
    auto hub = std::make_shared<FakeHub>();
    auto server = ServerFixture::start(hub);
    ASSERT_TRUE(server.ok()) << server.error();
    auto proxy = FaultProxy::start(server.value()->identity(), server.value()->port());
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    proxy.value()->set(c.fault, 20ms);

    auto client = TestClient::connect(proxy.value()->port(), server.value()->client_options());
    ASSERT_TRUE(client.ok()) << client.error();
    // The proxy presents the server's own certificate, so the pinned client goes on.
    EXPECT_EQ(client.value()->server_cert_sha256(), server.value()->identity().cert_sha256);
    auto answer = client.value()->post(kRouteQuery, kQuery, kAuth);
    EXPECT_EQ(answer.ok(), c.answered);
    if (answer.ok()) {
      EXPECT_EQ(answer.value().body, "[[1]]");
    }
    EXPECT_EQ(hub->operations(), c.hub_calls);
    EXPECT_EQ(proxy.value()->requests_forwarded(), c.hub_calls.empty() ? 0u : 1u);
  }
}

TEST(FaultProxy, AFaultForTheNextRequestAloneLeavesTheOthersToTheSetOne) {
  auto hub = std::make_shared<FakeHub>();
  auto server = ServerFixture::start(hub);
  ASSERT_TRUE(server.ok()) << server.error();
  auto proxy = FaultProxy::start(server.value()->identity(), server.value()->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();

  proxy.value()->next(ProxyFault::DropAnswer);
  std::vector<bool> answered;
  for (int i = 0; i < 3; ++i) {
    auto client = TestClient::connect(proxy.value()->port(), server.value()->client_options());
    ASSERT_TRUE(client.ok()) << client.error();
    answered.push_back(client.value()->post(kRouteQuery, kQuery, kAuth).ok());
  }
  EXPECT_EQ(answered, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(proxy.value()->requests_forwarded(), 3u);

  // An Expect: 100-continue is met by the proxy; the request goes on whole.
  auto client = TestClient::connect(proxy.value()->port(), server.value()->client_options());
  ASSERT_TRUE(client.ok()) << client.error();
  Headers headers = kAuth;
  headers.emplace_back("Expect", "100-continue");
  ASSERT_TRUE(client.value()->send(lan_testing::post_head(kRouteQuery, kQuery.size(), headers)).ok());
  auto interim = client.value()->read_answer();
  ASSERT_TRUE(interim.ok()) << interim.error();
  EXPECT_EQ(interim.value().status, 100);
  ASSERT_TRUE(client.value()->send(kQuery).ok());
  auto answer = client.value()->read_answer();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
}

}  // namespace
}  // namespace qiv
