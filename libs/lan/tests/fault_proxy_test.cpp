// The fault proxy that later tests put between a counter's client and the LAN server: each
// fault must lose exactly what it says, on the right side of the server.
#include "libs/lan/testing/fault_proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// Allocates a buffer of the same size and copies the bytes across, leaving the source as it was.
// The port-change test needs this to hand a second server the same certificate and key while the
// first keeps its own.
SecretBytes copy_of(const SecretBytes& bytes) {
  SecretBytes copy(bytes.size());
  std::copy(bytes.data(), bytes.data() + bytes.size(), copy.data());
  return copy;
}

// The body is 33 bytes long, far under the 300-byte limit the large-request test sets, so there it
// stands for the small query.
const std::string kQuery = R"({"sql":"SELECT 1","method":"all"})";
const Headers kAuth = {{"Authorization", "Device dev-1:s3cret"}};

// Each fault runs against its own hub, server and proxy, so the recorded calls and the forwarded
// count start from nothing in every round. The client's view and the hub's record are checked
// apart: DropRequest and DropAnswer look alike to the client, and the hub's calls tell them apart.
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
    // The fault has to be in place before the client connects and posts. The same 20ms goes along
    // with every fault, so the table needs no column for it.
    proxy.value()->set(c.fault, 20ms);

    auto client = TestClient::connect(proxy.value()->port(), server.value()->client_options());
    ASSERT_TRUE(client.ok()) << client.error();
    // The proxy presents the server's own certificate, so the pinned client goes on.
    EXPECT_EQ(client.value()->server_cert_sha256(), server.value()->identity().cert_sha256);
    auto answer = client.value()->post(kRouteQuery, kQuery, kAuth);
    EXPECT_EQ(answer.ok(), c.answered);
    // A lost answer leaves no value to read, so the body is compared only when one came back.
    if (answer.ok()) {
      EXPECT_EQ(answer.value().body, "[[1]]");
    }
    EXPECT_EQ(hub->operations(), c.hub_calls);
    // This counts requests, not hub calls: one forwarded query makes two hub calls, authenticate
    // and query, yet adds 1. A request lost before the server leaves the count at 0.
    EXPECT_EQ(proxy.value()->requests_forwarded(), c.hub_calls.empty() ? 0u : 1u);
  }
}

// No lasting fault is set here, so after the one-shot fault is used up the proxy falls back to
// passing requests through.
TEST(FaultProxy, AFaultForTheNextRequestAloneLeavesTheOthersToTheSetOne) {
  auto hub = std::make_shared<FakeHub>();
  auto server = ServerFixture::start(hub);
  ASSERT_TRUE(server.ok()) << server.error();
  auto proxy = FaultProxy::start(server.value()->identity(), server.value()->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();

  proxy.value()->next(ProxyFault::DropAnswer);
  std::vector<bool> answered;
  for (int i = 0; i < 3; ++i) {
    // A new connection per round shows that the one-shot fault is spent by the first request to
    // arrive and does not come back for later connections.
    auto client = TestClient::connect(proxy.value()->port(), server.value()->client_options());
    ASSERT_TRUE(client.ok()) << client.error();
    answered.push_back(client.value()->post(kRouteQuery, kQuery, kAuth).ok());
  }
  EXPECT_EQ(answered, (std::vector<bool>{false, true, true}));
  // The first request counts too: its answer was dropped only after the request had gone on to the
  // server.
  EXPECT_EQ(proxy.value()->requests_forwarded(), 3u);

  // An Expect: 100-continue is met by the proxy; the request goes on whole.
  auto client = TestClient::connect(proxy.value()->port(), server.value()->client_options());
  ASSERT_TRUE(client.ok()) << client.error();
  Headers headers = kAuth;
  headers.emplace_back("Expect", "100-continue");
  // Only the head goes out, announcing 33 bytes of body. The body is held back until the interim
  // answer has been read, as a client that sends Expect would do.
  ASSERT_TRUE(client.value()->send(lan_testing::post_head(kRouteQuery, kQuery.size(), headers)).ok());
  auto interim = client.value()->read_answer();
  ASSERT_TRUE(interim.ok()) << interim.error();
  EXPECT_EQ(interim.value().status, 100);
  ASSERT_TRUE(client.value()->send(kQuery).ok());
  // The second read on the same connection gets the final answer; the first one took just the 100.
  auto answer = client.value()->read_answer();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
}

// Three requests run under a limit of 300 bytes: a ping of 2 bytes, a query of 33 and one of 333.
// Only the last should lose its answer.
TEST(FaultProxy, DropsTheAnswersOfLargeRequestsOnly) {
  auto hub = std::make_shared<FakeHub>();
  auto server = ServerFixture::start(hub);
  ASSERT_TRUE(server.ok()) << server.error();
  auto proxy = FaultProxy::start(server.value()->identity(), server.value()->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  proxy.value()->drop_answers_over(300);

  // The 300 spaces sit inside the SQL string, so the JSON stays valid and the body grows from 33
  // to 333 bytes, past the limit by itself without counting headers.
  const std::string large = R"({"sql":"SELECT 1)" + std::string(300, ' ') + R"(","method":"all"})";
  struct Case {
    const char* what;
    std::string_view route;
    std::string body;
    Headers headers;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"a ping", kRoutePing, "{}", {}, true},
      {"a small query", kRouteQuery, kQuery, kAuth, true},
      {"a large query, done by the server all the same", kRouteQuery, large, kAuth, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto client = TestClient::connect(proxy.value()->port(), server.value()->client_options());
    ASSERT_TRUE(client.ok()) << client.error();
    EXPECT_EQ(client.value()->post(c.route, c.body, c.headers).ok(), c.answered);
  }
  // Three requests leave two pairs of calls: the ping never reaches the hub's operations, and the
  // large query is recorded although its client got no answer.
  EXPECT_EQ(hub->operations(), (std::vector<std::string>{"authenticate", "query", "authenticate", "query"}));

  // Clearing the limit and sending the same large body again shows that the size rule caused the
  // loss, not something in the request.
  proxy.value()->drop_answers_over(std::nullopt);
  auto client = TestClient::connect(proxy.value()->port(), server.value()->client_options());
  ASSERT_TRUE(client.ok()) << client.error();
  EXPECT_TRUE(client.value()->post(kRouteQuery, large, kAuth).ok());
}

TEST(FaultProxy, ClosesItsPortToNewConnectionsResetsOpenOnesAndOpensTheSamePortAgain) {
  auto hub = std::make_shared<FakeHub>();
  auto server = ServerFixture::start(hub);
  ASSERT_TRUE(server.ok()) << server.error();
  auto proxy = FaultProxy::start(server.value()->identity(), server.value()->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  // Kept from before the port closes, to compare with the port the proxy has after it opens again.
  const std::uint16_t port = proxy.value()->port();

  auto open = TestClient::connect(port, server.value()->client_options());
  ASSERT_TRUE(open.ok()) << open.error();
  // A finished ping proves this connection is up through the proxy before new ones are refused.
  ASSERT_TRUE(open.value()->post(kRoutePing, "{}").ok());

  ASSERT_TRUE(proxy.value()->refuse_new_connections(true).ok());
  EXPECT_FALSE(TestClient::connect(port, server.value()->client_options()).ok());
  // A connection made before goes on until it is reset.
  EXPECT_TRUE(open.value()->post(kRoutePing, "{}").ok());
  proxy.value()->reset_open_connections();
  EXPECT_TRUE(open.value()->wait_closed().closed);

  // Opening the port again can fail, for instance if something else has taken it, so the result is
  // checked before going on.
  ASSERT_TRUE(proxy.value()->refuse_new_connections(false).ok());
  EXPECT_EQ(proxy.value()->port(), port);
  auto again = TestClient::connect(port, server.value()->client_options());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again.value()->post(kRouteQuery, kQuery, kAuth).ok());
  // The two are the first connection and the one made after reopening; the refused attempt between
  // them is not counted.
  EXPECT_EQ(proxy.value()->connections_accepted(), 2u);
}

TEST(FaultProxy, NewConnectionsFollowTheServerToItsNewPortOpenOnesKeepTheirs) {
  auto first_hub = std::make_shared<FakeHub>();
  auto first = ServerFixture::start(first_hub);
  ASSERT_TRUE(first.ok()) << first.error();
  // The same main PC served again elsewhere: the same identity on another port.
  auto second_hub = std::make_shared<FakeHub>();
  const HubCertificate& certificate = first.value()->identity().certificate;
  // The bytes are copied because the reference points into the first server's identity, which that
  // server still uses.
  auto same = lan_testing::test_identity_of(HubCertificate{copy_of(certificate.cert_der), copy_of(certificate.key_der)});
  ASSERT_TRUE(same.ok()) << same.error();
  auto second = ServerFixture::start_presenting(second_hub, std::move(same).value());
  ASSERT_TRUE(second.ok()) << second.error();
  // The proxy presents the first server's identity throughout. Both servers share that
  // certificate, so the first server's client options fit on either side of the switch.
  auto proxy = FaultProxy::start(first.value()->identity(), first.value()->port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();

  auto before = TestClient::connect(proxy.value()->port(), first.value()->client_options());
  ASSERT_TRUE(before.ok()) << before.error();
  ASSERT_TRUE(before.value()->post(kRouteQuery, kQuery, kAuth).ok());
  proxy.value()->set_upstream(second.value()->port());
  // Same client, same connection, after the switch: this query must still land on the first hub.
  ASSERT_TRUE(before.value()->post(kRouteQuery, kQuery, kAuth).ok());
  auto after = TestClient::connect(proxy.value()->port(), first.value()->client_options());
  ASSERT_TRUE(after.ok()) << after.error();
  ASSERT_TRUE(after.value()->post(kRouteQuery, kQuery, kAuth).ok());

  // Two pairs come from the older connection, one query before the switch and one after it; the
  // later connection accounts for the single pair on the second hub.
  EXPECT_EQ(first_hub->operations(), (std::vector<std::string>{"authenticate", "query", "authenticate", "query"}));
  EXPECT_EQ(second_hub->operations(), (std::vector<std::string>{"authenticate", "query"}));
}

}  // namespace
}  // namespace qiv
