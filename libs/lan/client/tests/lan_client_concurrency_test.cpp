// One LAN client shared by many threads against the real LAN server, behind the fault proxy
// that counts the client's connections: a reset never waits for or breaks a request under
// way, and the process never holds more connections than its cap.
#include "libs/lan/client/lan_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "libs/lan/client/tests/support/client_test_support.h"
#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/fault_proxy.h"
#include "libs/lan/testing/gate.h"
#include "libs/lan/testing/server_fixture.h"

namespace qiv {
namespace {

using client_testing::local_address;
using client_testing::pin_of;
using client_testing::Sleeps;
using lan_testing::FakeBehaviour;
using lan_testing::FakeHub;
using lan_testing::FaultProxy;
using lan_testing::Gate;
using lan_testing::ServerFixture;

// Runs `count` queries at once, resets the client once `held` of them are held in the hub,
// then lets them all through; every query must answer.
void queries_across_a_reset(std::size_t count, std::size_t held, const std::function<void(const FaultProxy&, const ConnectionLimiter&)>& check) {
  Gate gate;
  auto hub = std::make_shared<FakeHub>();
  hub->set("query", FakeBehaviour{.gate = &gate});
  auto server = ServerFixture::start(hub);
  ASSERT_TRUE(server.ok()) << server.error();
  auto proxy = FaultProxy::start((*server)->identity(), (*server)->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  Sleeps sleeps;
  LanClientOptions options = sleeps.options();
  auto lan = LanClient::make(local_address((*proxy)->port()), pin_of((*server)->identity()), "dev-1", "s3cret",
                             options);
  ASSERT_TRUE(lan.ok());

  std::vector<Result<nlohmann::json, LanError>> answers(count, err(LanError{}));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      answers[i] = (*lan)->query(QueryRequest{"SELECT " + std::to_string(i), nlohmann::json::array(), "get"});
    });
  }
  const bool all_held = gate.wait_for_arrivals(held);
  (*lan)->reset_connections();
  gate.open();
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(all_held);

  for (std::size_t i = 0; i < count; ++i) EXPECT_TRUE(answers[i].ok()) << i << ": " << answers[i].error().message;
  EXPECT_TRUE(sleeps.waits().empty()) << "no request was lost";
  check(**proxy, *options.connections);
  EXPECT_EQ(options.connections->in_use(), 0u) << "the old agent let its connections go";
}

TEST(LanClientConcurrency, ResetLeavesRequestsUnderWayAlone) {
  queries_across_a_reset(8, 8, [](const FaultProxy& p, const ConnectionLimiter&) {
    EXPECT_EQ(p.requests_forwarded(), 8u);
  });
}

TEST(LanClientConcurrency, ConnectionsStayUnderTheCapWhileManyThreadsWait) {
  queries_across_a_reset(40, kLanClientConnectionCap, [](const FaultProxy& p, const ConnectionLimiter& connections) {
    EXPECT_EQ(p.requests_forwarded(), 40u);
    // The client's own count: a socket is closed before its place is given back. The proxy
    // notices a close only when it reads the end of the stream, so its count can briefly hold
    // a closed connection beside the one that replaced it.
    EXPECT_LE(connections.most_in_use(), kLanClientConnectionCap);
  });
}

}  // namespace
}  // namespace qiv
