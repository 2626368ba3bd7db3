// The LAN server's limits: the pairing limiter, deadlines, connection caps, the body budget and
// the accept back-off. Deadlines are lowered through the options; every other wait is a
// deadlock bound, never a timing.
#include "libs/lan/lan_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/gate.h"
#include "libs/lan/testing/server_fixture.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using lan_testing::FakeBehaviour;
using lan_testing::FakeHub;
using lan_testing::Gate;
using lan_testing::post_head;
using lan_testing::RawClient;
using lan_testing::ServerFixture;
using lan_testing::TestClient;

constexpr const char* kAuth = "Device dev-1:s3cret";
const std::string kNotPaired = R"({"code":"LAN_NOT_PAIRED","message":"This counter is not paired with the main PC"})";
const std::string kPair = R"({"code":"123456","deviceName":"Till 2","machineId":"m","appVersion":"0.2.4"})";

std::unique_ptr<ServerFixture> start(std::shared_ptr<FakeHub> hub, LanServerLimits limits = {}) {
  auto server = ServerFixture::start(std::move(hub), limits);
  EXPECT_TRUE(server.ok()) << (server.ok() ? "" : server.error());
  return server.ok() ? std::move(server).value() : nullptr;
}

// Polls `done` until it holds or a generous bound passes: for events the server does not
// announce (a connection it has let go of).
template <class F>
bool eventually(F done) {
  for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

int ping_status(TestClient& client) {
  auto answer = client.post(kRoutePing, "{}");
  EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
  return answer.ok() ? answer.value().status : 0;
}

int query_status(TestClient& client, const std::string& device = "dev-1") {
  auto answer = client.post(kRouteQuery, R"({"sql":"SELECT 1","method":"all"})",
                            {{"Authorization", "Device " + device + ":s3cret"}});
  EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
  return answer.ok() ? answer.value().status : 0;
}

int pair_status(TestClient& client, const std::string& body = kPair) {
  auto answer = client.post(kRoutePair, body);
  EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error());
  return answer.ok() ? answer.value().status : 0;
}

TEST(LanServerPairLimiter, FivePairingRequestsAMinuteFromOneAddress) {
  auto hub = std::make_shared<FakeHub>();
  auto server = start(hub);
  ASSERT_NE(server, nullptr);
  auto from1 = server->client("127.0.0.1");
  auto from2 = server->client("127.0.0.2");
  ASSERT_TRUE(from1.ok()) << from1.error();
  ASSERT_TRUE(from2.ok()) << from2.error();
  TestClient& one = *from1.value();

  // Refused for its length before the limiter is asked: never counted.
  for (int i = 0; i < 3; ++i) {
    auto refused = server->client();
    ASSERT_TRUE(refused.ok()) << refused.error();
    ASSERT_TRUE(refused.value()->send(post_head(kRoutePair, kMaxBodyBytes + 1)).ok());
    auto answer = refused.value()->read_answer();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, 413);
  }

  // t = 0: a body that does not decode still counts.
  EXPECT_EQ(pair_status(one, "not json"), 400);
  server->clock().advance(10s);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pair_status(one), 200);
  server->clock().advance(10s);
  auto refused = one.post(kRoutePair, kPair);
  ASSERT_TRUE(refused.ok()) << refused.error();
  EXPECT_EQ(refused.value().status, 429);
  EXPECT_EQ(refused.value().body,
            R"({"code":"LAN_TOO_MANY_ATTEMPTS","message":"Too many pairing attempts. Wait a minute and try again."})");
  EXPECT_TRUE(refused.value().header(kHeaderServerTime).has_value());
  EXPECT_EQ(pair_status(*from2.value()), 200);  // another address is not affected

  // The first attempt is forgotten once 60 whole seconds have passed, not before.
  server->clock().advance(39'999ms);
  EXPECT_EQ(pair_status(one), 429);
  server->clock().advance(1ms);
  EXPECT_EQ(pair_status(one), 200);
  EXPECT_EQ(pair_status(one), 429);
  // The refusals recorded nothing: at t = 70 s the four of t = 10 s are gone.
  server->clock().advance(10s);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pair_status(one), 200);
  EXPECT_EQ(pair_status(one), 429);

  std::size_t pairs = 0;
  for (const auto& call : hub->calls()) pairs += call.operation == "pair";
  EXPECT_EQ(pairs, 4u + 1 + 1 + 4);
}

TEST(LanServerConnections, PeersThatNeverFinishAreClosedAtTheirDeadlines) {
  auto hub = std::make_shared<FakeHub>();
  LanServerLimits limits;
  limits.handshake = 200ms;
  limits.idle = 200ms;
  limits.head = 200ms;
  limits.body = 200ms;
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);

  {
    SCOPED_TRACE("a TCP peer that says nothing");
    auto silent = RawClient::connect(server->port());
    ASSERT_TRUE(silent.ok()) << silent.error();
    auto seen = silent.value()->wait_closed();
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.bytes_before, "");
  }
  {
    SCOPED_TRACE("plain HTTP on the TLS port");
    auto plain = RawClient::connect(server->port());
    ASSERT_TRUE(plain.ok()) << plain.error();
    ASSERT_TRUE(plain.value()->send(post_head(kRoutePing, 2) + "{}").ok());
    auto seen = plain.value()->wait_closed();
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.bytes_before.find("HTTP/"), std::string::npos);
  }
  {
    SCOPED_TRACE("TLS 1.1");
    auto options = server->client_options();
    options.tls_version = TLS1_1_VERSION;
    EXPECT_FALSE(TestClient::connect(server->port(), options).ok());
  }
  {
    SCOPED_TRACE("idle after the handshake");
    auto idle = server->client();
    ASSERT_TRUE(idle.ok()) << idle.error();
    auto seen = idle.value()->wait_closed();
    EXPECT_TRUE(seen.closed);
    EXPECT_EQ(seen.bytes_before, "");
  }
  {
    SCOPED_TRACE("idle after an answer");
    auto client = server->client();
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ(ping_status(*client.value()), 200);
    EXPECT_TRUE(client.value()->wait_closed().closed);
  }
  {
    SCOPED_TRACE("a head trickled past its deadline");
    auto client = server->client();
    ASSERT_TRUE(client.ok()) << client.error();
    const std::string head = post_head(kRoutePing, 2, {{"X-Pad", std::string(500, 'a')}});
    EXPECT_TRUE(client.value()->trickle(head, 10ms));
  }
  {
    SCOPED_TRACE("a body trickled past its deadline");
    auto client = server->client();
    ASSERT_TRUE(client.ok()) << client.error();
    ASSERT_TRUE(client.value()->send(post_head(kRouteQuery, 500, {{"Authorization", kAuth}})).ok());
    EXPECT_TRUE(client.value()->trickle(std::string(500, ' '), 10ms));
  }
  // Only the trickled body's credentials were checked; nothing reached a route's operation.
  EXPECT_EQ(hub->operations(), std::vector<std::string>{"authenticate"});
}

TEST(LanServerConnections, OnlyAConnectionThatCarriedAuthenticatedRequestsKeepsTheLongDeadlines) {
  auto hub = std::make_shared<FakeHub>();
  LanServerLimits limits;
  limits.unauthenticated_wait = 200ms;
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);

  auto counter = server->client("127.0.0.1");
  ASSERT_TRUE(counter.ok()) << counter.error();
  EXPECT_EQ(query_status(*counter.value()), 200);
  {
    SCOPED_TRACE("idle after the handshake");
    auto holder = server->client("127.0.0.2");
    ASSERT_TRUE(holder.ok()) << holder.error();
    EXPECT_TRUE(holder.value()->wait_closed().closed);
  }
  {
    SCOPED_TRACE("idle after a ping and after a pairing");
    for (auto route : {kRoutePing, kRoutePair}) {
      auto client = server->client("127.0.0.2");
      ASSERT_TRUE(client.ok()) << client.error();
      auto answer = client.value()->post(route, kPair);
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer.value().status, 200);
      EXPECT_TRUE(client.value()->wait_closed().closed);
    }
  }
  {
    SCOPED_TRACE("a head trickled on an unauthenticated connection");
    auto client = server->client("127.0.0.2");
    ASSERT_TRUE(client.ok()) << client.error();
    const std::string head = post_head(kRoutePing, 2, {{"X-Pad", std::string(500, 'a')}});
    EXPECT_TRUE(client.value()->trickle(head, 10ms));
  }
  // The counter's connection has been idle far longer than that, and is still served.
  EXPECT_FALSE(counter.value()->server_closed());
  EXPECT_EQ(ping_status(*counter.value()), 200);
  EXPECT_EQ(query_status(*counter.value()), 200);
}

TEST(LanServerConnections, HeldUnauthenticatedConnectionsGiveTheirPlacesToNewOnes) {
  auto hub = std::make_shared<FakeHub>();
  Gate gate;
  hub->set("pair", FakeBehaviour{.gate = &gate});
  LanServerLimits limits;
  limits.max_connections = 8;
  limits.max_connections_per_peer = 3;
  limits.max_unauthenticated_connections = 4;
  limits.unauthenticated_wait = std::chrono::hours(1);  // so only a newer connection can free a place
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);

  // A counter with an authenticated connection and its heartbeat's, which carries only pings.
  auto counter = server->client("127.0.0.1");
  auto heartbeat = server->client("127.0.0.1");
  ASSERT_TRUE(counter.ok()) << counter.error();
  ASSERT_TRUE(heartbeat.ok()) << heartbeat.error();
  EXPECT_EQ(query_status(*counter.value()), 200);
  EXPECT_EQ(ping_status(*heartbeat.value()), 200);
  // A new PC pairing, its pairing held inside the hub.
  std::thread pairing([&] {
    auto pc = server->client("127.0.0.9");
    ASSERT_TRUE(pc.ok()) << pc.error();
    EXPECT_EQ(pair_status(*pc.value()), 200);
  });
  ASSERT_TRUE(gate.wait_for_arrivals(1));

  // Holders from four other addresses finish their handshakes and send nothing.
  std::vector<std::unique_ptr<TestClient>> holders;
  for (int peer = 2; peer <= 5; ++peer) {
    for (int i = 0; i < 3; ++i) {
      auto holder = server->client("127.0.0." + std::to_string(peer));
      if (holder.ok()) holders.push_back(std::move(holder).value());
    }
  }
  auto open_holders = [&] {
    return std::count_if(holders.begin(), holders.end(), [](const auto& h) { return !h->server_closed(); });
  };
  EXPECT_TRUE(eventually([&] { return open_holders() <= 2; }));

  // The counter connects again and a second new PC pairs, each in place of a holder.
  auto again = server->client("127.0.0.1");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(query_status(*again.value()), 200);
  gate.open();
  pairing.join();
  auto second_pc = server->client("127.0.0.8");
  ASSERT_TRUE(second_pc.ok()) << second_pc.error();
  EXPECT_EQ(pair_status(*second_pc.value()), 200);

  // Neither the counter's connections nor its heartbeat's gave their place.
  EXPECT_EQ(query_status(*counter.value()), 200);
  EXPECT_EQ(ping_status(*heartbeat.value()), 200);
}

TEST(LanServerConnections, CapsCloseTheNewConnectionAndKeepServingTheOthers) {
  auto hub = std::make_shared<FakeHub>();
  LanServerLimits limits;
  limits.max_connections = 3;
  limits.max_connections_per_peer = 1;
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);

  // Authenticated connections, which never give their place to a new one, of three counters
  // that reach the main PC through one address: each counts against its device, not the address.
  std::vector<std::unique_ptr<TestClient>> tills;
  for (const char* device : {"dev-1", "dev-2", "dev-3"}) {
    auto till = server->client("127.0.0.1");
    ASSERT_TRUE(till.ok()) << till.error();
    EXPECT_EQ(query_status(*till.value(), device), 200) << device;
    tills.push_back(std::move(till).value());
  }
  // The total cap: closed right after it is accepted, before any handshake, and logged once a
  // minute.
  auto over = RawClient::connect(server->port(), "127.0.0.3");
  ASSERT_TRUE(over.ok()) << over.error();
  auto seen = over.value()->wait_closed();
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.bytes_before, "");  // not even a TLS record
  EXPECT_FALSE(server->client("127.0.0.3").ok());

  for (auto& till : tills) EXPECT_EQ(ping_status(*till), 200);
  EXPECT_EQ(server->log().lines(), std::vector<std::string>{"WARN connection limit reached for 127.0.0.3"});
  server->clock().advance(60s);
  EXPECT_FALSE(server->client("127.0.0.3").ok());
  EXPECT_EQ(server->log().lines().size(), 2u);

  // A place freed by a closed connection is taken again.
  tills[0].reset();
  EXPECT_TRUE(eventually([&] { return server->client("127.0.0.3").ok(); }));
}

TEST(LanServerConnections, AnAddressNoPairedDeviceConnectsFromGetsItsCapOfConnectionsAndNoMore) {
  auto hub = std::make_shared<FakeHub>();
  LanServerLimits limits;
  limits.max_connections_per_peer = 2;
  limits.unauthenticated_wait = std::chrono::hours(1);  // so only a close can free a place
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);

  // Pings and pairing carry no credentials: their connections count against their address.
  auto pinging = server->client("127.0.0.2");
  auto pairing = server->client("127.0.0.2");
  ASSERT_TRUE(pinging.ok()) << pinging.error();
  ASSERT_TRUE(pairing.ok()) << pairing.error();
  EXPECT_EQ(ping_status(*pinging.value()), 200);
  EXPECT_EQ(pair_status(*pairing.value()), 200);

  // One more, even one that would bring credentials, is closed before any handshake.
  auto over = RawClient::connect(server->port(), "127.0.0.2");
  ASSERT_TRUE(over.ok()) << over.error();
  auto seen = over.value()->wait_closed();
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.bytes_before, "");
  EXPECT_FALSE(server->client("127.0.0.2").ok());
  EXPECT_EQ(server->log().lines(), std::vector<std::string>{"WARN connection limit reached for 127.0.0.2"});

  // Another address is not affected, and a place freed is taken again.
  auto elsewhere = server->client("127.0.0.3");
  ASSERT_TRUE(elsewhere.ok()) << elsewhere.error();
  EXPECT_EQ(ping_status(*elsewhere.value()), 200);
  pinging.value().reset();
  EXPECT_TRUE(eventually([&] { return server->client("127.0.0.2").ok(); }));
  EXPECT_EQ(ping_status(*pairing.value()), 200);
}

TEST(LanServerConnections, ADevicesConnectionsCountAgainstTheDeviceWhereverTheyComeFrom) {
  auto hub = std::make_shared<FakeHub>();
  LanServerLimits limits;
  limits.max_connections_per_peer = 2;
  limits.max_connections_per_device = 2;
  limits.unauthenticated_wait = std::chrono::hours(1);
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);
  auto connect = [&] {
    auto client = server->client("127.0.0.1");
    EXPECT_TRUE(client.ok()) << client.error();
    return client.ok() ? std::move(client).value() : nullptr;
  };

  // A counter with two authenticated connections, and two heartbeats' connections from the same
  // address, which fill the address's share.
  std::vector<std::unique_ptr<TestClient>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(connect());
    ASSERT_TRUE(held.back());
    EXPECT_EQ(i < 2 ? query_status(*held.back(), "dev-1") : ping_status(*held.back()), 200);
  }

  // A paired device connects from this address, so one more is let in, but only to bring
  // credentials at once: a ping on it is not answered.
  auto unproven = connect();
  ASSERT_TRUE(unproven);
  ASSERT_TRUE(unproven->send(post_head(kRoutePing, 2) + "{}").ok());
  auto seen = unproven->wait_closed();
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.bytes_before, "");

  // The counter's third connection would take it over its device's cap: its credentials are
  // checked, then it is closed unanswered.
  auto third = connect();
  ASSERT_TRUE(third);
  ASSERT_TRUE(third->send(post_head(kRouteQuery, 2, {{"Authorization", "Device dev-1:s3cret"}}) + "{}").ok());
  seen = third->wait_closed();
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.bytes_before, "");
  EXPECT_EQ(server->log().lines(), std::vector<std::string>{"WARN connection limit reached for Till dev-1 (dev-1)"});

  // Another counter behind the same address is served, and its connection then carries pings too.
  auto other = connect();
  ASSERT_TRUE(other);
  EXPECT_EQ(query_status(*other, "dev-2"), 200);
  EXPECT_EQ(ping_status(*other), 200);
  for (auto& client : held) EXPECT_EQ(ping_status(*client), 200);
  EXPECT_EQ(hub->operations(),
            (std::vector<std::string>{"authenticate", "query", "authenticate", "query", "authenticate", "authenticate",
                                      "query"}));
}

TEST(LanServerBodyBudget, ABodyThatDoesNotFitWaitsUnclosedUntilMemoryFrees) {
  auto hub = std::make_shared<FakeHub>();
  Gate gate;
  hub->set("batch", FakeBehaviour{.gate = &gate});
  LanServerLimits limits;
  limits.body_memory = 100 * 1024;
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);
  auto batch = [](const char* id) {
    std::string body = std::string(R"({"requestId":")") + id + R"(","steps":[]})";
    body.resize(64 * 1024, ' ');
    return body;
  };

  // The first holds its 64 KiB inside the hub; the second's 64 KiB cannot be held beside it.
  std::thread first([&] {
    auto client = server->client();
    ASSERT_TRUE(client.ok()) << client.error();
    auto answer = client.value()->post(kRouteBatch, batch("a"), {{"Authorization", kAuth}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, 200);
  });
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  auto second = server->client();
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(second.value()->send(post_head(kRouteBatch, 64 * 1024, {{"Authorization", kAuth}}) + batch("b")).ok());

  gate.open();
  first.join();
  auto answer = second.value()->read_answer();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
  auto calls = hub->calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1].received, R"({"requestId":"a","steps":[]})");
  EXPECT_EQ(calls[3].received, R"({"requestId":"b","steps":[]})");
}

TEST(LanServerBodyBudget, RequestsWithoutCredentialsAreAnsweredWithoutHoldingBodyMemory) {
  auto hub = std::make_shared<FakeHub>();
  LanServerLimits limits;
  limits.body = std::chrono::hours(1);  // a body that held memory would hold it beyond every bound here
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);

  // Twenty requests from another address announce 8 MiB each, more than the budget holds, and
  // send one byte.
  std::vector<std::unique_ptr<TestClient>> holders;
  for (int i = 0; i < 20; ++i) {
    auto holder = server->client("127.0.0.2");
    ASSERT_TRUE(holder.ok()) << holder.error();
    ASSERT_TRUE(holder.value()->send(post_head(kRouteBatch, kMaxBodyBytes) + "{").ok());
    holders.push_back(std::move(holder).value());
  }

  // A counter's batch and a new PC's pairing go through meanwhile.
  auto counter = server->client("127.0.0.1");
  ASSERT_TRUE(counter.ok()) << counter.error();
  std::string batch = R"({"requestId":"r-1","steps":[]})";
  batch.resize(64 * 1024, ' ');
  auto sale = counter.value()->post(kRouteBatch, batch, {{"Authorization", kAuth}});
  ASSERT_TRUE(sale.ok()) << sale.error();
  EXPECT_EQ(sale.value().status, 200);
  auto pc = server->client("127.0.0.3");
  ASSERT_TRUE(pc.ok()) << pc.error();
  EXPECT_EQ(pair_status(*pc.value()), 200);

  for (auto& holder : holders) {
    auto answer = holder->read_answer();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().status, 401);
    EXPECT_EQ(answer.value().body, kNotPaired);
    EXPECT_TRUE(holder->wait_closed().closed);
  }
  EXPECT_EQ(hub->operations(), (std::vector<std::string>{"authenticate", "batch", "pair"}));
}

TEST(LanServerBodyBudget, ABodyStillWaitingAtItsDeadlineIsClosedWithoutAnAnswer) {
  auto hub = std::make_shared<FakeHub>();
  Gate gate;
  hub->set("batch", FakeBehaviour{.gate = &gate});
  LanServerLimits limits;
  limits.body_memory = 100 * 1024;
  limits.body = 300ms;
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);
  std::string body = R"({"requestId":"a","steps":[]})";
  body.resize(64 * 1024, ' ');

  auto holder = server->client();
  ASSERT_TRUE(holder.ok()) << holder.error();
  ASSERT_TRUE(holder.value()->send(post_head(kRouteBatch, body.size(), {{"Authorization", kAuth}}) + body).ok());
  ASSERT_TRUE(gate.wait_for_arrivals(1));

  auto waiting = server->client();
  ASSERT_TRUE(waiting.ok()) << waiting.error();
  ASSERT_TRUE(waiting.value()->send(post_head(kRouteBatch, body.size(), {{"Authorization", kAuth}}) + body).ok());
  auto seen = waiting.value()->wait_closed();
  EXPECT_TRUE(seen.closed);
  EXPECT_EQ(seen.bytes_before, "");
  EXPECT_EQ(hub->operations(), (std::vector<std::string>{"authenticate", "batch", "authenticate"}));

  gate.open();
  auto answer = holder.value()->read_answer();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
}

// The lowest descriptor number not in use: every new descriptor gets it or one above.
int lowest_free_descriptor() {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

TEST(LanServerAccept, FailedAcceptsPauseAndAreLoggedOnceAMinute) {
  auto hub = std::make_shared<FakeHub>();
  LanServerLimits limits;
  limits.accept_pause = 5ms;
  auto server = start(hub, limits);
  ASSERT_NE(server, nullptr);

  // The client's descriptor is made first; then no process descriptor can be made, so the
  // server's accept fails at once, every time, with the connection left waiting.
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(socket, 0);
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor());
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server->port());
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;

  const bool first_line = server->log().wait_for(1);
  // Each failure reads the clock once: wait for several more failures.
  const std::size_t readings = server->clock().readings();
  const bool failing = eventually([&] { return server->clock().readings() >= readings + 5; });
  const std::size_t lines_within_the_minute = server->log().lines().size();
  server->clock().advance(60s);
  const bool second_line = server->log().wait_for(2);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);

  EXPECT_TRUE(connected);
  EXPECT_TRUE(first_line);
  EXPECT_TRUE(failing);
  EXPECT_EQ(lines_within_the_minute, 1u);
  EXPECT_TRUE(second_line);
  auto lines = server->log().lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "WARN accept failed: Too many open files");
  EXPECT_EQ(lines[1], lines[0]);

  // With descriptors back, the waiting connection is taken and new ones are served.
  auto client = server->client();
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_EQ(ping_status(*client.value()), 200);
  ::close(socket);
}

}  // namespace
}  // namespace qiv
