// The LAN client's attempts against the real LAN server on 127.0.0.1, behind the fault proxy
// where a network should lose something: which failures are tried again, how often, with which
// waits, and what the caller is told at the end.
#include "libs/lan/client/lan_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libs/lan/client/tests/support/client_test_support.h"
#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/fault_proxy.h"
#include "libs/lan/testing/gate.h"
#include "libs/lan/testing/server_fixture.h"
#include "libs/lan/wire.h"

namespace qiv {
namespace {

using client_testing::local_address;
using client_testing::pin_of;
using client_testing::Sleeps;
using lan_testing::FakeBehaviour;
using lan_testing::FakeHub;
using lan_testing::FaultProxy;
using lan_testing::Gate;
using lan_testing::ProxyFault;
using lan_testing::ServerFixture;
using std::chrono::milliseconds;

// A time-out far above a loopback round trip, so only a held hub call runs into it.
constexpr milliseconds kShortTimeout{2'000};

// Runs a client through the proxy to a real server backed by a scripted hub. The proxy counts
// connections and forwarded requests, the hub records the calls that reached it, and the sleeper
// records the waits, so a test can tell a lost request from a lost answer and count both.
class LanClientAttempts : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = ServerFixture::start(hub_);
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(started).value();
    auto proxy = FaultProxy::start(server_->identity(), server_->port());
    ASSERT_TRUE(proxy.ok()) << proxy.error();
    proxy_ = std::move(proxy).value();
  }

  // Hub calls may still be held at the gate when a test ends. They are let go here, before the
  // members are destroyed, since gate_ is declared last and therefore goes first.
  void TearDown() override { gate_.open(); }

  // The address is the proxy's but the pin is the server's, which works because the proxy was
  // started with the server's identity. The long default time-out leaves dropped connections, not
  // slowness, as the cause of failures.
  std::unique_ptr<LanClient> client(milliseconds timeout = std::chrono::seconds(30)) {
    auto made = LanClient::make(local_address(proxy_->port()), pin_of(server_->identity()), "dev-1", "s3cret",
                                sleeps_.options(timeout));
    EXPECT_TRUE(made.ok()) << made.error().message;
    return made.ok() ? std::move(made).value() : nullptr;
  }

  std::vector<lan_testing::FakeCall> calls_of(const std::string& operation) const {
    std::vector<lan_testing::FakeCall> out;
    for (auto& call : hub_->calls()) {
      if (call.operation == operation) out.push_back(call);
    }
    return out;
  }

  // The request id is fixed, so separate calls build equal batches and a test can look for the id
  // in what the hub received.
  static BatchRequest sale_batch() {
    return BatchRequest{"0190f5d2-7a31-7cc0-9c1e-5f1a2b3c4d5e", {Step{"UPDATE stock SET qty = qty - 1", nlohmann::json::array(), 1}}};
  }

  std::shared_ptr<FakeHub> hub_ = std::make_shared<FakeHub>();
  std::unique_ptr<ServerFixture> server_;
  std::unique_ptr<FaultProxy> proxy_;
  Sleeps sleeps_;
  Gate gate_;
};

TEST_F(LanClientAttempts, QueryTriesAgainOnNewConnectionsAfterLostAnswers) {
  hub_->set("query", FakeBehaviour{.value = nlohmann::ordered_json::parse(R"([["Panadol",12]])")});
  proxy_->next(ProxyFault::DropAnswer);
  proxy_->next(ProxyFault::DropAnswer);
  auto lan = client();

  auto answer = lan->query(QueryRequest{"SELECT name, qty FROM products", nlohmann::json::array(), "all"});
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer.value(), nlohmann::json::parse(R"([["Panadol",12]])"));
  // The answers were dropped after the hub had handled the requests, so it ran the query three
  // times although the caller saw one result.
  EXPECT_EQ(calls_of("query").size(), 3u);
  // The wait grows with the attempts used: 0 ms after the first failure, 250 ms after the second.
  // The third attempt succeeds, so nothing follows it.
  EXPECT_EQ(sleeps_.waits(), (std::vector<milliseconds>{milliseconds(0), milliseconds(250)}));
  // Each reset dropped the connection the lost answer was meant for.
  EXPECT_EQ(proxy_->connections_accepted(), 3u);
}

// A request that starts on a kept connection and loses its answer leaves three times at most.
// libcurl sends it again at once on a new connection when the kept one dies before any
// answer: that is the second attempt, and the third goes on a new connection of its own.
TEST_F(LanClientAttempts, ALostAnswerOnAKeptConnectionGoesOutOncePerAttempt) {
  using Request = std::function<Result<nlohmann::json, LanError>(LanClient&)>;
  const Request batch = [](LanClient& lan) { return lan.batch(sale_batch()); };
  const Request query = [](LanClient& lan) {
    return lan.query(QueryRequest{"SELECT 1", nlohmann::json::array(), "get"});
  };
  const Request call = [](LanClient& lan) { return lan.call(CallRequest{"cloud_status", nullptr}); };
  const Request hello = [](LanClient& lan) -> Result<nlohmann::json, LanError> {
    auto answer = lan.hello(Hello{"0.2.4", std::string(64, 'c')});
    if (!answer.ok()) return err(answer.error());
    return nlohmann::json();
  };
  // The hub, proxy and sleeper are shared by all rows, so the loop compares counts taken before
  // and after the request. `lost` counts sends whose answer is dropped, including the one libcurl
  // repeats by itself.
  struct Case {
    const char* operation;
    const Request& request;
    int lost;
    std::string outcome;  // the code, or "ok"
    std::vector<milliseconds> waits;
  };
  // The 0 ms wait is missing because the first two sends happen within one libcurl transfer.
  // Losing 2 gives a 250 ms wait and then an answer; losing 3 adds 500 ms after the last failure.
  const std::vector<milliseconds> one = {milliseconds(250)};
  const std::vector<milliseconds> two = {milliseconds(250), milliseconds(500)};
  // With every answer lost, a batch ends as an unknown outcome because the hub may have applied
  // it, while the other requests just report the main PC as unreachable.
  const Case cases[] = {
      {"batch", batch, 2, "ok", one},   {"batch", batch, 3, "LAN_OUTCOME_UNKNOWN", two},
      {"query", query, 2, "ok", one},   {"query", query, 3, "LAN_UNREACHABLE", two},
      {"call", call, 3, "LAN_UNREACHABLE", two}, {"hello", hello, 3, "LAN_UNREACHABLE", two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " losing " + std::to_string(c.lost));
    auto lan = client();
    // Must succeed before any fault is queued: it leaves the kept connection on which the next
    // request starts.
    ASSERT_TRUE(c.request(*lan).ok());  // answered: its connection is kept
    const auto connections = proxy_->connections_accepted();
    const auto forwarded = proxy_->requests_forwarded();
    const auto calls = calls_of(c.operation).size();
    const auto waits = sleeps_.waits().size();
    for (int i = 0; i < c.lost; ++i) proxy_->next(ProxyFault::DropAnswer);

    auto answer = c.request(*lan);
    EXPECT_EQ(answer.ok() ? "ok" : answer.error().code, c.outcome);
    EXPECT_EQ(proxy_->requests_forwarded() - forwarded, 3u);
    EXPECT_EQ(calls_of(c.operation).size() - calls, 3u);
    // The first went on the kept connection, the others on a new one each.
    EXPECT_EQ(proxy_->connections_accepted() - connections, 2u);
    auto all = sleeps_.waits();
    EXPECT_EQ(std::vector<milliseconds>(all.begin() + static_cast<std::ptrdiff_t>(waits), all.end()), c.waits);
  }
}

TEST_F(LanClientAttempts, QueryGivesUpAfterThreeLostAttempts) {
  // Unlike the faults queued one by one with next, this one stays in force for all three attempts.
  // The requests are dropped before the hub, hence no recorded query below.
  proxy_->set(ProxyFault::DropRequest);
  auto lan = client();

  auto answer = lan->query(QueryRequest{"SELECT 1", nlohmann::json::array(), "get"});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "LAN_UNREACHABLE");
  // rfind from position 0 tests for a prefix; the detail inside the parentheses is left open.
  EXPECT_EQ(answer.error().message.rfind("The main PC cannot be reached (", 0), 0u) << answer.error().message;
  // Three waits for three attempts: the last failure is followed by one too, before the error is
  // returned.
  EXPECT_EQ(sleeps_.waits(), (std::vector<milliseconds>{milliseconds(0), milliseconds(250), milliseconds(500)}));
  EXPECT_TRUE(calls_of("query").empty());
}

TEST_F(LanClientAttempts, QueryThatTimesOutIsNotSentAgain) {
  // The hub holds the call until the gate opens in TearDown, so only the client's own time-out can
  // end the request.
  hub_->set("query", FakeBehaviour{.gate = &gate_});
  auto lan = client(kShortTimeout);

  auto answer = lan->query(QueryRequest{"SELECT 1", nlohmann::json::array(), "get"});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "LAN_TIMED_OUT");
  EXPECT_EQ(answer.error().message.rfind("The main PC is busy and did not answer in time. Try again. (", 0), 0u)
      << answer.error().message;
  // Shows that the time-out struck while the hub was holding the query, not before it got there.
  EXPECT_TRUE(gate_.wait_for_arrivals(1));
  EXPECT_EQ(calls_of("query").size(), 1u);
  EXPECT_TRUE(sleeps_.waits().empty());
}

TEST_F(LanClientAttempts, BatchRepeatsTheSameRequestUntilItsAnswerArrives) {
  proxy_->next(ProxyFault::DropAnswer);
  auto lan = client();

  auto answer = lan->batch(sale_batch());
  ASSERT_TRUE(answer.ok()) << answer.error().message;
  EXPECT_EQ(answer.value(), nlohmann::json::parse("[1]"));
  auto calls = calls_of("batch");
  ASSERT_EQ(calls.size(), 2u);
  // Compares the whole text the hub received, so a new request id or a changed step on the second
  // attempt would fail here.
  EXPECT_EQ(calls[0].received, calls[1].received);
  EXPECT_NE(calls[0].received.find(sale_batch().request_id), std::string::npos);
}

// Unlike a query, a batch is sent again after a time-out, since the repeated request id lets the
// hub recognise it. When all three attempts time out, the hub may still have applied it, and the
// error has to say so.
TEST_F(LanClientAttempts, BatchThatTimesOutThreeTimesHasAnUnknownOutcome) {
  hub_->set("batch", FakeBehaviour{.gate = &gate_});
  auto lan = client(kShortTimeout);

  auto answer = lan->batch(sale_batch());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "LAN_OUTCOME_UNKNOWN");
  EXPECT_EQ(answer.error().message.rfind("The main PC may have saved this, but its answer did not arrive. "
                                         "Check before trying again. (",
                                         0),
            0u)
      << answer.error().message;
  // Waits until all three held calls have arrived, so the list read next is complete.
  ASSERT_TRUE(gate_.wait_for_arrivals(3));
  auto calls = calls_of("batch");
  ASSERT_EQ(calls.size(), 3u);
  // A set keeps one copy of equal texts, so size 1 means that all three attempts carried the same
  // bytes.
  EXPECT_EQ(std::set<std::string>({calls[0].received, calls[1].received, calls[2].received}).size(), 1u);
  EXPECT_EQ(sleeps_.waits(), (std::vector<milliseconds>{milliseconds(0), milliseconds(250), milliseconds(500)}));
}

// The later attempts find nobody listening, which alone would mean unreachable. The first one did
// reach the hub, though, so the outcome must stay unknown: an earlier doubt outlasts a later clear
// failure.
TEST_F(LanClientAttempts, BatchNotDeliveredAfterATimeOutHasAnUnknownOutcome) {
  hub_->set("batch", FakeBehaviour{.gate = &gate_});
  // The main PC goes away while the first attempt waits for its answer.
  sleeps_.between_attempts = [this] { proxy_.reset(); };
  auto lan = client(kShortTimeout);

  auto answer = lan->batch(sale_batch());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "LAN_OUTCOME_UNKNOWN") << answer.error().message;
  // Only the first attempt got through; the proxy was gone before the second.
  EXPECT_EQ(calls_of("batch").size(), 1u);
}

TEST(LanClientNotDelivered, NothingListeningIsUnreachableAtTheFirstAttempt) {
  // A port that was just free: nothing listens there.
  auto server = ServerFixture::start(std::make_shared<FakeHub>());
  ASSERT_TRUE(server.ok());
  // Port and pin are copied out first, because the reset below destroys the server they are read
  // from.
  const std::uint16_t port = (*server)->port();
  const Sha256 pin = pin_of((*server)->identity());
  server->reset();

  Sleeps sleeps;
  auto lan = LanClient::make(local_address(port), pin, "dev-1", "s3cret", sleeps.options());
  ASSERT_TRUE(lan.ok());
  struct Row {
    const char* name;
    std::function<Result<nlohmann::json, LanError>()> request;
  };
  const Row rows[] = {
      {"batch", [&] { return (*lan)->batch(BatchRequest{"r-1", {}}); }},
      {"query", [&] { return (*lan)->query(QueryRequest{"SELECT 1", nlohmann::json::array(), "get"}); }},
      {"ping", [&]() -> Result<nlohmann::json, LanError> {
         auto latency = (*lan)->ping();
         if (!latency.ok()) return err(latency.error());
         return nlohmann::json();
       }},
  };
  for (const Row& row : rows) {
    auto answer = row.request();
    ASSERT_FALSE(answer.ok()) << row.name;
    EXPECT_EQ(answer.error().code, "LAN_UNREACHABLE") << row.name;
  }
  // No recorded wait means no second attempt: a request that could not be delivered is not
  // repeated, not even a batch, and it is known not to have been applied.
  EXPECT_TRUE(sleeps.waits().empty());
}

TEST_F(LanClientAttempts, SendsTheLongestBodyAndRefusesOneByteMoreWithoutConnecting) {
  // The size of the body around an empty statement. Each "x" adds exactly one byte, as JSON does
  // not escape it, so filling up the remainder lands on the limit itself.
  const std::string overhead = write_query_request(QueryRequest{"", nlohmann::json::array(), "all"}).value();
  QueryRequest longest{std::string(kMaxBodyBytes - overhead.size(), 'x'), nlohmann::json::array(), "all"};
  ASSERT_EQ(write_query_request(longest).value().size(), kMaxBodyBytes);
  auto lan = client();

  QueryRequest one_more = longest;
  one_more.sql += "x";
  auto refused = lan->query(one_more);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "LAN_BAD_REQUEST");
  EXPECT_EQ(refused.error().message, "This request is too large for the main PC");
  // Checked before the longest body goes out, while any connection could only come from the
  // refused request.
  EXPECT_EQ(proxy_->connections_accepted(), 0u);

  auto sent = lan->query(longest);
  EXPECT_TRUE(sent.ok()) << sent.error().message;
  EXPECT_EQ(calls_of("query").size(), 1u);
}

TEST_F(LanClientAttempts, RequestTheWriterRefusesIsNeverSent) {
  auto lan = client();
  // These two bytes are not valid UTF-8, so the arguments cannot be written as JSON text and the
  // call fails before a connection is opened.
  auto answer = lan->call(CallRequest{"sales_report", nlohmann::json(std::string("\xff\xfe"))});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().code, "LAN_BAD_REQUEST");
  EXPECT_EQ(proxy_->connections_accepted(), 0u);
}

// An error the hub itself gives is a final answer: its code and message pass through as they are,
// and one recorded call shows that no further attempt was made.
TEST_F(LanClientAttempts, HubRefusalsReachTheCallerUnchangedAndAreNotRepeated) {
  hub_->set("hello", FakeBehaviour{.error = lan_error("LAN_VERSION_MISMATCH", "Update this counter first")});
  hub_->set("authenticate", FakeBehaviour{});
  auto lan = client();
  auto hello = lan->hello(Hello{"0.2.4", std::string(64, 'c')});
  ASSERT_FALSE(hello.ok());
  EXPECT_EQ(hello.error().code, "LAN_VERSION_MISMATCH");
  EXPECT_EQ(hello.error().message, "Update this counter first");
  EXPECT_EQ(calls_of("hello").size(), 1u);
  // The credentials went as the pairing gave them.
  ASSERT_FALSE(calls_of("authenticate").empty());
  EXPECT_EQ(calls_of("authenticate")[0].received, "dev-1:s3cret");
}

}  // namespace
}  // namespace qiv
