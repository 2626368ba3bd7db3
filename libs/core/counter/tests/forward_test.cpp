// Forwarding a counter's reads, plans and commands over real TLS on 127.0.0.1: what reaches
// the main PC, what comes back, and a sale whose answer the network keeps losing.
#include "libs/core/counter/forward.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "libs/core/hub/handler.h"
#include "libs/core/testing/counter_plans.h"
#include "libs/core/testing/hub_store.h"
#include "libs/core/testing/link_fixture.h"
#include "libs/lan/lan_server.h"

namespace qiv {
namespace {

using lan_testing::FakeBehaviour;
using lan_testing::ProxyFault;
using nlohmann::json;
using nlohmann::ordered_json;

// Folds a result into one string, so a single comparison covers code and message and a mismatch
// prints both. A success gives just "ok"; its value has to be checked separately.
template <class T>
std::string outcome(const Result<T, AppError>& r) {
  return r.ok() ? "ok" : r.error().code + " " + r.error().message;
}

// After start() the link is still down, which the first test uses; the others call connect()
// before they forward anything. The wrapper in SetUp is needed because a fatal assertion inside
// start() only leaves start() itself.
class CounterForwardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(f_.start()); }

  // The body of the main PC's last recorded `operation`.
  json last_received(const std::string& operation) {
    // Runs through a copy of the recorded calls and lets later matches overwrite earlier ones, so
    // the newest body remains. Ask only for an operation already sent: last_ keeps its text
    // between calls, and parsing it while it is empty throws.
    for (const auto& call : std::vector(f_.hub().calls())) {
      if (call.operation == operation) last_ = call.received;
    }
    return json::parse(last_);
  }

  std::string last_;
  testing::LinkFixture f_;
};

TEST_F(CounterForwardTest, NothingIsSentWhileTheLinkIsDownAndOnlyRemoteCommandsAreCalled) {
  // Taken as a baseline, so that connections made while the fixture was set up do not count.
  const auto connections = f_.proxy().connections_accepted();
  const std::string down = "LAN_UNREACHABLE Reconnecting to the main PC\u2026";
  EXPECT_EQ(outcome(forward_query_to_main(f_.link(), "SELECT 1", json::array(), QueryMethod::All)), down);
  EXPECT_EQ(outcome(forward_batch_to_main(f_.link(), {})), down);
  EXPECT_EQ(outcome(forward_call_to_main(f_.link(), "cloud_status", nullptr)), down);
  // Not remote-callable: refused before the link is consulted, down or not.
  for (const char* name : {"create_diagnostics", "db_query", "restore_backup", ""}) {
    // The names cover different reasons for the same answer: one runs on the counter, db_query has
    // a route of its own, and the last two are on no list. That the answer differs from the
    // link-down text shows the name is checked first.
    EXPECT_EQ(outcome(forward_call_to_main(f_.link(), name, nullptr)), "MAIN_PC_ONLY This is done on the main PC")
        << name;
  }
  EXPECT_EQ(f_.proxy().connections_accepted(), connections);
  EXPECT_TRUE(f_.hub().calls().empty());
}

TEST_F(CounterForwardTest, RequestsCarryWhatTheCommandGaveAndAnswersComeBackUnchanged) {
  ASSERT_NO_FATAL_FAILURE(f_.connect());

  f_.hub().set("query", FakeBehaviour{.value = ordered_json::parse(R"([[1,"a",null],[2,"b",1.5]])")});
  auto rows = forward_query_to_main(f_.link(), "SELECT id, name, x FROM t WHERE a = ?1 AND b = ?2",
                                    json::array({1, "x"}), QueryMethod::Values);
  ASSERT_TRUE(rows.ok()) << rows.error().message;
  EXPECT_EQ(rows.value(), json::parse(R"([[1,"a",null],[2,"b",1.5]])"));
  // The whole body is compared, so an extra member, such as a request id on a read, would fail
  // here.
  EXPECT_EQ(last_received("query"),
            json::parse(R"({"sql":"SELECT id, name, x FROM t WHERE a = ?1 AND b = ?2","params":[1,"x"],"method":"values"})"));

  // The last member is the optional expected change count. Without a value the request has no
  // expectChanges at all, while 0 is a real expectation and is sent.
  const std::vector<PlanStep> steps = {{"UPDATE a SET x = ?1", json::array({1, "x"}), std::nullopt},
                                       {"DELETE FROM b", json::array(), 0}};
  // Three counts for two steps, so a check of the answer's length against the steps would show up
  // as a failure.
  f_.hub().set("batch", FakeBehaviour{.value = ordered_json::parse("[1,0,3]")});
  auto counts = forward_batch_to_main(f_.link(), steps);
  ASSERT_TRUE(counts.ok()) << counts.error().message;
  EXPECT_EQ(counts.value(), (std::vector<std::uint64_t>{1, 0, 3}));  // not compared with the steps
  json first = last_received("batch");
  // Only the steps are compared with fixed text, because the request id is new for every batch.
  EXPECT_EQ(first["steps"], json::parse(R"([{"sql":"UPDATE a SET x = ?1","params":[1,"x"]},)"
                                        R"({"sql":"DELETE FROM b","params":[],"expectChanges":0}])"));
  ASSERT_TRUE(forward_batch_to_main(f_.link(), steps).ok());
  json second = last_received("batch");
  // The pattern fixes the version digit to 7 and the variant digit to 8, 9, a or b, as in a
  // version 7 UUID.
  const std::regex v7("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const json& request : {first, second}) {
    EXPECT_TRUE(std::regex_match(request["requestId"].get<std::string>(), v7)) << request["requestId"];
  }
  // Equal steps forwarded by two calls are two requests. Sharing an id would make the second look
  // like a repeat of the first.
  EXPECT_NE(first["requestId"], second["requestId"]);

  f_.hub().set("call", FakeBehaviour{.value = ordered_json::parse(R"({"linked":false,"pending":3})")});
  auto called = forward_call_to_main(f_.link(), "verify_recovery_code", json{{"code", "ABCD-EFGH"}});
  ASSERT_TRUE(called.ok()) << called.error().message;
  EXPECT_EQ(called.value(), json::parse(R"({"linked":false,"pending":3})"));
  EXPECT_EQ(last_received("call"), json::parse(R"({"command":"verify_recovery_code","args":{"code":"ABCD-EFGH"}})"));
}

TEST_F(CounterForwardTest, AnUnreadableBatchAnswerIsAnIoErrorThatRepeatsNoneOfItAndKeepsTheLink) {
  ASSERT_NO_FATAL_FAILURE(f_.connect());
  const std::vector<PlanStep> two = {{"UPDATE a SET x = 1", json::array(), 1}, {"UPDATE b SET x = 1", json::array(), 1}};
  struct Case {
    const char* answer;
    std::string expected;
  };
  // What follows this prefix names the JSON type and the zero-based element but not the value:
  // neither "secret text" nor the "7" may appear in the message.
  const std::string unreadable = "IO_ERROR io error: the main PC's answer was unreadable: ";
  // The last number is 2^64 - 1, the largest an unsigned 64-bit count can hold, and must pass
  // without being taken for a negative or a floating-point number.
  const Case cases[] = {
      {R"({"counts":[1,1]})", unreadable + "invalid type: map, expected a sequence of change counts"},
      {"[1,-1]", unreadable + "invalid value at element 1: negative integer, expected an unsigned 64-bit integer"},
      {"[1.5]", unreadable + "invalid value at element 0: floating point, expected an unsigned 64-bit integer"},
      {R"("secret text")", unreadable + "invalid type: string, expected a sequence of change counts"},
      {R"(["7"])", unreadable + "invalid value at element 0: string, expected an unsigned 64-bit integer"},
      {"[]", "ok"},
      {"[18446744073709551615]", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    f_.hub().set("batch", FakeBehaviour{.value = ordered_json::parse(c.answer)});
    auto counts = forward_batch_to_main(f_.link(), two);
    EXPECT_EQ(outcome(counts), c.expected);
    // An unreadable answer is still an answer, so the link must not be marked down, or the next
    // case would fail with the link-down error instead.
    EXPECT_EQ(outcome(link_ready(f_.link())), "ok");  // the main PC did answer
  }
  // The table compares only outcomes, so the empty answer is sent again here to see that it gives
  // an empty list, though two steps were sent and each expected one change.
  f_.hub().set("batch", FakeBehaviour{.value = ordered_json::array()});
  auto none = forward_batch_to_main(f_.link(), two);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
}

// A counter's sale on a real main PC whose answer the network drops on every attempt, and a
// read whose answers it drops: each goes out three times at most.
TEST(CounterForwardToRealHub, ASaleWhoseAnswerIsAlwaysLostIsSavedOnceAndThePagesRetryChangesNothing) {
  testing::HubStore store;
  ASSERT_NO_FATAL_FAILURE(store.open());
  store.register_front_desk_and_till_a();
  auto identity = lan_testing::make_test_identity();
  ASSERT_TRUE(identity.ok()) << identity.error();
  auto hub = std::make_shared<HubHandler>("0.2.4", identity->cert_sha256, store.cell(), hub_clock(), nullptr);
  // Port 0 lets the system pick a free port, which is read back from the server for the proxy.
  auto server = start_lan_server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0),
                                 identity->tls, hub);
  ASSERT_TRUE(server.ok()) << server.error().message();
  // The proxy gets the server's own identity, so the pinned fingerprint also matches on the
  // proxy's port.
  auto proxy = lan_testing::FaultProxy::start(*identity, server.value().port());
  ASSERT_TRUE(proxy.ok()) << proxy.error();
  // The counter is paired with the proxy's address, so its later requests pass through the proxy
  // and can be counted and dropped.
  const std::string address = "127.0.0.1:" + std::to_string((*proxy)->port());

  // The code has to be open on the hub before the pairing request that presents it.
  hub->open_pairing_code("161803");
  auto paired = pair_request(address, identity->cert_sha256, "161803", "Till A", "M-A", "0.2.4", 1,
                             testing::quick_link_options());
  ASSERT_TRUE(paired.ok()) << paired.error().message;
  ASSERT_EQ(paired->device_id, "dev-a");
  auto link = open_counter_link(paired.value(), "0.2.4", testing::quick_link_options());
  ASSERT_TRUE(link.ok()) << link.error().message;
  // Forwarding is refused while the link is down, and it is the hello that connects it.
  ASSERT_TRUE(hello_main(**link).ok());

  const auto steps = testing::plan_steps(testing::sale("s1"));
  // Read after pairing and hello, so that only the sale's own sends are in the difference.
  const auto forwarded = (*proxy)->requests_forwarded();
  (*proxy)->set(ProxyFault::DropAnswer);
  auto lost = forward_batch_to_main(**link, steps);
  ASSERT_FALSE(lost.ok());
  // The steps may have been carried out although no answer came, so the error says the outcome is
  // unknown and not that the main PC was unreachable.
  EXPECT_EQ(lost.error().code, "LAN_OUTCOME_UNKNOWN");
  // Three sends, each reaching it under one id; the first went on the kept connection.
  EXPECT_EQ((*proxy)->requests_forwarded() - forwarded, 3u);
  EXPECT_EQ(outcome(link_ready(**link)), "ok");
  // Three copies arrived, but one sale and one stock movement exist: the hub recognises the
  // repeated request id and does not apply the steps again.
  EXPECT_EQ(store.scalar("SELECT count(*) FROM sales WHERE id = 's1'"), 1);
  EXPECT_EQ(store.scalar("SELECT count(*) FROM stock_movements WHERE ref_id = 's1'"), 1);
  // 8 is the stock after a single sale; a second application would have changed it.
  EXPECT_EQ(store.balance(), 8);

  // The page looks the sale up first; had it tried again, the sale's own id refuses it.
  (*proxy)->set(ProxyFault::Pass);
  const json before = store.snapshot();
  // A new call carries a new request id, so the hub cannot treat it as a repeat and really runs
  // the steps.
  auto again = forward_batch_to_main(**link, steps);
  EXPECT_FALSE(again.ok());
  // Comparing the whole snapshot shows that no step of the refused batch stayed behind, not just
  // that the sale row is single.
  EXPECT_EQ(store.snapshot(), before);
  EXPECT_EQ(store.balance(), 8);
  // A refusal is also an answer from the main PC, so the link stays up.
  EXPECT_EQ(outcome(link_ready(**link)), "ok");

  // A read on the kept connection whose answer is lost twice is answered by its third send;
  // lost three times, it was sent three times.
  auto count_sales = [&] {
    return forward_query_to_main(**link, "SELECT count(*) FROM sales", json::array(), QueryMethod::Values);
  };
  // Each next() affects one request, while set() holds until it is changed. Two queued drops and
  // one normal pass make the three sends counted below.
  auto sent = (*proxy)->requests_forwarded();
  (*proxy)->next(ProxyFault::DropAnswer);
  (*proxy)->next(ProxyFault::DropAnswer);
  auto read = count_sales();
  ASSERT_TRUE(read.ok()) << read.error().message;
  // One row with one column: the earlier attempts left exactly one sale.
  EXPECT_EQ(read.value(), json::parse("[[1]]"));
  EXPECT_EQ((*proxy)->requests_forwarded() - sent, 3u);

  sent = (*proxy)->requests_forwarded();
  (*proxy)->set(ProxyFault::DropAnswer);
  auto unread = count_sales();
  ASSERT_FALSE(unread.ok());
  // Unlike the lost batch, a lost read has no doubtful outcome, since it changes nothing on the
  // main PC. It is reported as plainly unreachable.
  EXPECT_EQ(unread.error().code, "LAN_UNREACHABLE");
  EXPECT_EQ((*proxy)->requests_forwarded() - sent, 3u);
}

}  // namespace
}  // namespace qiv
