// The LAN server's threads, starting and stopping, against a fake hub.
#include "libs/lan/lan_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/gate.h"
#include "libs/lan/testing/server_fixture.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

using lan_testing::FakeBehaviour;
using lan_testing::FakeHub;
using lan_testing::Gate;
using lan_testing::post_head;
using lan_testing::ServerFixture;
using lan_testing::TestClient;

constexpr const char* kAuth = "Device dev-1:s3cret";
const std::string kQuery = R"({"sql":"SELECT 1","method":"all"})";

// Records the error and gives null when the server can't start, so each test checks the pointer
// before using it.
std::unique_ptr<ServerFixture> start(std::shared_ptr<FakeHub> hub, LanServerLimits limits = {},
                                     std::uint16_t port = 0) {
  auto server = ServerFixture::start(std::move(hub), limits, port);
  EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
  return server.ok() ? std::move(server).value() : nullptr;
}

// Zero stands for no answer at all and can't be confused with an HTTP status.
int ping_status(TestClient& client) {
  auto answer = client.post(kRoutePing, "{}");
  return answer.ok() ? answer.value().status : 0;
}

int ping_status(std::uint16_t port, const ServerFixture& server) {
  auto client = TestClient::connect(port, server.client_options());
  return client.ok() ? ping_status(*client.value()) : 0;
}

// How many of this process's threads bear each name.
std::map<std::string, int> thread_names() {
  std::map<std::string, int> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    ++names[name];
  }
  return names;
}

TEST(LanServerThreads, NamedThreadsLiveAsLongAsTheServer) {
  auto before = thread_names();
  auto hub = std::make_shared<FakeHub>();
  auto server = start(hub);
  ASSERT_NE(server, nullptr);
  auto running = thread_names();
  // Counts are compared with those from before the start, so threads that already existed don't
  // matter. Looking up a missing name adds it with a count of 0.
  EXPECT_EQ(running["qiv-lan-server"] - before["qiv-lan-server"], 1);
  EXPECT_EQ(running["qiv-lan"] - before["qiv-lan"], 2 + 16);  // the workers and the hub-call pool
  server->stop();
  // Taken straight after stop returns, so the threads must be gone by then and not merely on their
  // way out.
  auto after = thread_names();
  EXPECT_EQ(after["qiv-lan-server"], before["qiv-lan-server"]);
  EXPECT_EQ(after["qiv-lan"], before["qiv-lan"]);
}

TEST(LanServerThreads, PingsAreAnsweredWhileEveryHubThreadIsBlocked) {
  auto hub = std::make_shared<FakeHub>();
  // Declared before the server, so it is still there while the server is being destroyed; the hub
  // holds only its address.
  Gate gate;
  hub->set("query", FakeBehaviour{.gate = &gate});
  LanServerLimits limits;
  limits.hub_threads = 3;
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);

  // Three calls hold the three hub threads; a fourth waits for one.
  std::vector<std::thread> queries;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i) {
    queries.emplace_back([&] {
      auto client = server->client();
      // A failed assertion here leaves only this thread's function, which is why the total in
      // answered is checked at the end.
      ASSERT_TRUE(client.ok()) << client.error();
      auto answer = client.value()->post(kRouteQuery, kQuery, {{"Authorization", kAuth}});
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer.value().status, 200);
      ++answered;
    });
  }
  // Once three calls have reached the gate, all three hub threads are known to be held, so the
  // ping can't succeed through a free one.
  ASSERT_TRUE(gate.wait_for_arrivals(3));
  auto pinger = server->client();
  ASSERT_TRUE(pinger.ok()) << pinger.error();
  EXPECT_EQ(ping_status(*pinger.value()), 200);
  EXPECT_EQ(answered.load(), 0);

  // The gate must open before the joins, or the query threads would wait forever for their
  // answers.
  gate.open();
  for (std::thread& t : queries) t.join();
  EXPECT_EQ(answered.load(), 4);
}

TEST(LanServerStop, StoppingClosesConnectionsAndReturnsOnlyAfterRunningCalls) {
  auto hub = std::make_shared<FakeHub>();
  Gate gate;
  hub->set("query", FakeBehaviour{.gate = &gate});
  LanServerLimits limits;
  limits.hub_threads = 1;
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);
  // Read before the stop, as the port is needed again for the new server at the end.
  const std::uint16_t port = server->port();

  std::thread running([&] {
    auto client = server->client();
    ASSERT_TRUE(client.ok()) << client.error();
    auto answer = client.value()->post(kRouteQuery, kQuery, {{"Authorization", kAuth}});
    EXPECT_FALSE(answer.ok()) << "answered " << answer.value().status;  // closed without an answer
  });
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  // A second call for the one busy hub thread, and a connection doing nothing.
  auto queued = server->client();
  ASSERT_TRUE(queued.ok()) << queued.error();
  // Sends the whole request without waiting for the answer, so this thread can go on while the
  // call waits its turn.
  ASSERT_TRUE(queued.value()->send(post_head(kRouteQuery, kQuery.size(), {{"Authorization", kAuth}}) + kQuery).ok());
  auto idle = server->client();
  ASSERT_TRUE(idle.ok()) << idle.error();

  std::atomic<bool> stopped{false};
  // stop blocks until the held call ends, and this thread is the one that opens the gate, so
  // stopping needs a thread of its own.
  std::thread stopper([&] {
    server->stop();
    stopped = true;
  });
  // Seeing the idle connection close proves that the stop has begun, which gives the later check
  // of stopped its meaning.
  EXPECT_TRUE(idle.value()->wait_closed().closed);
  auto seen = queued.value()->wait_closed();
  EXPECT_TRUE(seen.closed);
  // The queued client gets no bytes at all, not even an error answer.
  EXPECT_EQ(seen.bytes_before, "");
  EXPECT_FALSE(stopped.load());  // the running call still holds the stop

  gate.open();
  stopper.join();
  running.join();
  // The queued call was dropped, never started.
  EXPECT_EQ(hub->operations(), (std::vector<std::string>{"authenticate", "query"}));

  // The port is free at once, though its connections were just closed.
  auto again = start(hub, {}, port);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(ping_status(port, *again), 200);
}

TEST(LanServerStart, ASecondServerOnABusyPortGetsTheSystemsErrorAndTheFirstGoesOn) {
  auto hub = std::make_shared<FakeHub>();
  auto first = start(hub);
  ASSERT_NE(first, nullptr);
  auto client = first->client();
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(ping_status(*client.value()), 200);

  // Calls the server's start function directly, without the fixture, so that the error code itself
  // can be compared.
  auto second = start_lan_server({boost::asio::ip::make_address("127.0.0.1"), first->port()}, first->identity().tls,
                                 hub, {});
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error() == std::errc::address_in_use) << second.error().message();
  EXPECT_EQ(second.error().message(), "Address already in use");

  // The older connection and then a new one: the failed start disturbed neither the open
  // connections nor the listening port.
  EXPECT_EQ(ping_status(*client.value()), 200);
  EXPECT_EQ(ping_status(first->port(), *first), 200);
}

}  // namespace
}  // namespace qiv
