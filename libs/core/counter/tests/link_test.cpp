// The counter link over real TLS on 127.0.0.1: its state through a sequence of exchanges with
// a scripted main PC, its handshake with the real hub, and the two exchanges around pairing.
#include "libs/core/counter/link.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "libs/core/counter/forward.h"
#include "libs/core/hub/handler.h"
#include "libs/core/testing/hub_store.h"
#include "libs/core/testing/link_fixture.h"
#include "libs/lan/hub_certificate.h"
#include "libs/lan/lan_server.h"
#include "libs/lan/testing/gate.h"

namespace qiv {
namespace {

using lan_testing::FakeBehaviour;
using lan_testing::Gate;
using lan_testing::ProxyFault;
using testing::LinkFixture;

// Written the way outcome() prints an error, code first, because it is compared with link_ready's
// answer. kMismatch and kRevoked hold the message alone: refuse_hellos() hands code and message to
// the hub separately, so the tests put the code in front themselves.
constexpr const char* kReconnecting = "LAN_UNREACHABLE Reconnecting to the main PC\u2026";
constexpr const char* kMismatch = "This counter runs version 0.2.4; the main PC runs 0.2.5. Update this counter.";
constexpr const char* kRevoked = "This counter was removed on the main PC.";

// Puts code and message into one string, so a single comparison pins both; a success gives "ok"
// and its value is dropped.
template <class T>
std::string outcome(const Result<T, AppError>& r) {
  return r.ok() ? "ok" : r.error().code + " " + r.error().message;
}

// For hellos where a test pins the code but leaves the message text open.
std::string code_of(const Result<HelloResponse, AppError>& r) { return r.ok() ? "ok" : r.error().code; }

class CounterLinkTest : public ::testing::Test {
 protected:
  // An ASSERT inside start() returns from start() alone; the wrapper stops SetUp too, so a test
  // body does not run on a half-started fixture.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(f_.start()); }

  // The dumped text also pins the order of the keys, which a comparison of parsed values need not
  // do.
  std::string status() { return counter_status_json(counter_status(f_.link())).dump(); }
  nlohmann::ordered_json status_value() { return counter_status_json(counter_status(f_.link())); }

  // The refusal stays scripted until "hello" is set again, so a later hello in the same test meets
  // it as well.
  void refuse_hellos(const char* code, const char* message) {
    f_.hub().set("hello", FakeBehaviour{.error = LanError{code, message}});
  }

  // Declared before the fixture: a hub thread still leaving a gate outlives the server.
  Gate held_hello_, held_query_;
  LinkFixture f_;
};

// The steps share one link, and each starts from the state the one before it left. Two things are
// followed apart: the status's error, which tells of the latest failure, and link_ready's answer,
// which keeps a refusal until a hello succeeds.
TEST_F(CounterLinkTest, StateFollowsEachOutcomeAndOnlyAHelloLiftsABlock) {
  // Right after construction: the pairing record's names, nothing known yet, nothing sent.
  EXPECT_EQ(status(),
            R"({"deviceId":"dev-1","deviceName":"Till A","mainName":"Front Desk","mainAddress":")" + f_.address() +
                R"(","storeName":"Shop","connected":false,"error":null,"clockOffsetMs":0,"mainVersion":null,)"
                R"("latencyMs":null,"retryAt":null,"failedAttempts":0,"fingerprint":")" +
                short_fingerprint(f_.config().cert_sha256) + R"("})");

  struct Step {
    const char* what;
    std::function<void()> act;  // scripts the main PC, then makes one exchange
    bool connected;
    std::optional<std::string> error;  // the status's error
    std::string ready;                 // link_ready's answer
  };
  const std::string mismatch = std::string("LAN_VERSION_MISMATCH ") + kMismatch;
  const std::string revoked = std::string("LAN_REVOKED ") + kRevoked;
  // The order carries meaning: an unreachable main PC comes both before and after a refusal, and
  // the lost query, the lost answer and the final reset need the connected link that "welcomed
  // again" leaves.
  const std::vector<Step> steps = {
      {"nothing yet", [] {}, false, std::nullopt, kReconnecting},
      {"a hello times out",
       [&] {
         // The gate holds the answer until the client gives up. A hello that times out leaves the
         // link disconnected but puts no error in the status, unlike the unreachable case that
         // follows.
         f_.hub().set("hello", FakeBehaviour{.gate = &held_hello_});
         EXPECT_EQ(code_of(hello_main(f_.link())), "LAN_TIMED_OUT");
         // Opened once the timeout has been seen, to let the waiting hub thread go before the next
         // step scripts something else.
         held_hello_.open();
         f_.hub().set("hello", {});
       },
       false, std::nullopt, kReconnecting},
      {"a hello finds nobody",
       [&] {
         f_.proxy().set(ProxyFault::DropRequest);
         EXPECT_EQ(code_of(hello_main(f_.link())), "LAN_UNREACHABLE");
         f_.proxy().set(ProxyFault::Pass);
       },
       false, "LAN_UNREACHABLE", kReconnecting},
      {"the main PC refuses this version",
       [&] {
         // A refusal shows in both places: the status carries its code, and link_ready answers
         // with the main PC's own message instead of "Reconnecting".
         refuse_hellos("LAN_VERSION_MISMATCH", kMismatch);
         EXPECT_EQ(code_of(hello_main(f_.link())), "LAN_VERSION_MISMATCH");
       },
       false, "LAN_VERSION_MISMATCH", mismatch},
      {"then the main PC is out of reach",
       [&] {
         // The status now reports the newer failure, yet link_ready still gives the version
         // refusal. If being unreachable replaced the block, requests would be told to wait for a
         // reconnection that cannot help.
         f_.proxy().set(ProxyFault::DropRequest);
         EXPECT_EQ(code_of(hello_main(f_.link())), "LAN_UNREACHABLE");
         f_.proxy().set(ProxyFault::Pass);
       },
       false, "LAN_UNREACHABLE", mismatch},
      {"the versions agree again",
       [&] {
         // One successful hello clears the status's error and the block together.
         f_.hub().set("hello", {});
         EXPECT_EQ(code_of(hello_main(f_.link())), "ok");
       },
       true, std::nullopt, "ok"},
      {"the owner removed this counter",
       [&] {
         refuse_hellos("LAN_REVOKED", kRevoked);
         EXPECT_EQ(code_of(hello_main(f_.link())), "LAN_REVOKED");
       },
       false, "LAN_REVOKED", revoked},
      {"still refused",
       [&] { EXPECT_EQ(code_of(hello_main(f_.link())), "LAN_REVOKED"); },
       false, "LAN_REVOKED", revoked},
      {"welcomed again",
       [&] {
         f_.hub().set("hello", {});
         EXPECT_EQ(code_of(hello_main(f_.link())), "ok");
       },
       true, std::nullopt, "ok"},
      {"a query times out",
       [&] {
         // In contrast to an unreachable main PC, a query that times out leaves the link connected
         // with no error.
         f_.hub().set("query", FakeBehaviour{.gate = &held_query_});
         EXPECT_EQ(forward_query_to_main(f_.link(), "SELECT 1", nlohmann::json::array(), QueryMethod::All)
                       .error()
                       .code,
                   "LAN_TIMED_OUT");
         held_query_.open();
         f_.hub().set("query", {});
       },
       true, std::nullopt, "ok"},
      {"a sale's answer is lost every time",
       [&] {
         // The request gets through and its answer is lost, so the main PC may already have run
         // the update. The code therefore says the outcome is unknown rather than that the main PC
         // was unreachable, and the link stays connected.
         f_.proxy().set(ProxyFault::DropAnswer);
         EXPECT_EQ(forward_batch_to_main(f_.link(), {PlanStep{"UPDATE t SET a = 1", nlohmann::json::array(), 1}}).error().code,
                   "LAN_OUTCOME_UNKNOWN");
         f_.proxy().set(ProxyFault::Pass);
       },
       true, std::nullopt, "ok"},
      {"a query finds nobody",
       [&] {
         // A forwarded request can take the link down too, not just a hello. No refusal is in
         // force here, so link_ready goes back to "Reconnecting".
         f_.proxy().set(ProxyFault::Reset);
         EXPECT_EQ(forward_call_to_main(f_.link(), "cloud_status", nullptr).error().code, "LAN_UNREACHABLE");
         f_.proxy().set(ProxyFault::Pass);
       },
       false, "LAN_UNREACHABLE", kReconnecting},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    auto s = status_value();
    EXPECT_EQ(s["connected"], step.connected);
    EXPECT_EQ(s["error"], step.error ? nlohmann::ordered_json(*step.error) : nlohmann::ordered_json(nullptr));
    EXPECT_EQ(outcome(link_ready(f_.link())), step.ready);

    // True for four of the twelve steps: the two after the version refusal and the two after the
    // removal.
    if (step.ready == mismatch || step.ready == revoked) {
      // Blocked: every forwarded request fails at once with the main PC's refusal, unsent.
      const auto calls = f_.hub().calls().size();
      // Counted beside the hub's calls because a connection that was opened but carried no request
      // would not show up there.
      const auto connections = f_.proxy().connections_accepted();
      EXPECT_EQ(outcome(forward_query_to_main(f_.link(), "SELECT 1", nlohmann::json::array(), QueryMethod::Get)),
                step.ready);
      // An empty batch gets the refusal as well, not an answer of its own.
      EXPECT_EQ(outcome(forward_batch_to_main(f_.link(), {})), step.ready);
      EXPECT_EQ(outcome(forward_call_to_main(f_.link(), "list_backups", nullptr)), step.ready);
      EXPECT_EQ(f_.hub().calls().size(), calls);
      EXPECT_EQ(f_.proxy().connections_accepted(), connections);
    }
  }
  // Once a hello succeeded, the names are the main PC's, and they stay while the link is down.
  auto s = status_value();
  // The link began with "Till A" and "Front Desk" from the pairing record, as the first check
  // shows; the successful hellos replaced both.
  EXPECT_EQ(s["deviceName"], "Till dev-1");
  EXPECT_EQ(s["mainName"], "Main PC");
  // The version comes from a hello that succeeded; the 0.2.5 named in the refusal's message does
  // not reach this field.
  EXPECT_EQ(s["mainVersion"], "0.2.4");
  EXPECT_EQ(s["failedAttempts"], 0);  // the loop counts those, not the link
}

// Two exchanges overlap: a query is under way when a hello is refused, and the query then
// succeeds. Its success must not mark the link connected again, or a removed counter would go on
// sending requests.
TEST_F(CounterLinkTest, ARequestThatSucceedsAfterTheLinkWasBlockedLeavesItBlocked) {
  ASSERT_NO_FATAL_FAILURE(f_.connect());
  f_.hub().set("query", FakeBehaviour{.gate = &held_query_, .value = nlohmann::ordered_json::parse("[[7]]")});
  auto late = std::async(std::launch::async, [this] {
    return forward_query_to_main(f_.link(), "SELECT 7", nlohmann::json::array(), QueryMethod::Values);
  });
  // The query has to be at the hub before the refusal is scripted; had the hello been refused
  // first, the block would fail the query unsent and there would be no late answer to test.
  ASSERT_TRUE(held_query_.wait_for_arrivals(1));
  refuse_hellos("LAN_REVOKED", kRevoked);
  EXPECT_EQ(code_of(hello_main(f_.link())), "LAN_REVOKED");
  // Opened after the refusal has been recorded, which makes the query's success the later of the
  // two events.
  held_query_.open();
  auto answer = late.get();
  ASSERT_TRUE(answer.ok()) << answer.error().message;  // its caller still gets the answer
  EXPECT_EQ(answer.value(), nlohmann::json::parse("[[7]]"));
  auto s = status_value();
  EXPECT_EQ(s["connected"], false);
  EXPECT_EQ(s["error"], "LAN_REVOKED");
  EXPECT_EQ(outcome(link_ready(f_.link())), std::string("LAN_REVOKED ") + kRevoked);
}

// A bad fingerprint is turned down when the link is built, before a connection could be tried with
// it.
TEST(OpenCounterLink, TheStoredFingerprintMustBeSixtyFourHexDigits) {
  const std::string good(64, 'c');
  // The first case has the wrong length, the second the right length with one character that is
  // not hex, so the two checks are pinned separately. The third shows that surrounding blanks and
  // capital letters are accepted.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(63, 'c'), "IO_ERROR io error: counter.json: bad certificate fingerprint"},
      {std::string(63, 'c') + "z", "IO_ERROR io error: counter.json: bad certificate fingerprint"},
      {"  " + std::string(64, 'C') + " ", "ok"},
  };
  for (const auto& [cert, expected] : cases) {
    SCOPED_TRACE(cert);
    auto link = open_counter_link(testing::pairing_record("127.0.0.1:9", cert), "0.2.4");
    EXPECT_EQ(outcome(link), expected);
  }
  // Nothing is sent while the link is built: there is nobody at port 9 to answer.
  auto link = open_counter_link(testing::pairing_record("127.0.0.1:9", good), "0.2.4");
  ASSERT_TRUE(link.ok());
  EXPECT_EQ(outcome(link_ready(**link)), kReconnecting);
  EXPECT_EQ(counter_config_snapshot(**link).cert_sha256, good);
  stop_counter_link(**link);
  EXPECT_TRUE((*link)->stopped);
  EXPECT_EQ(outcome(link_ready(**link)), kReconnecting);  // stopping changes nothing else
}

// Follows the order a user goes through: look at the main PC's certificate, confirm its
// fingerprint, then pair with it. The typed values carry blanks and capitals on purpose, to show
// that the stored record and the request hold the trimmed, lower-case forms.
TEST_F(CounterLinkTest, IdentifyingAndPairingSendWhatTheUserConfirmedInNormalForm) {
  auto seen = identify_main(f_.address(), testing::quick_link_options());
  ASSERT_TRUE(seen.ok()) << seen.error().message;
  EXPECT_EQ(certificate_fingerprint_json(seen.value()).dump(),
            R"({"certSha256":")" + f_.identity().cert_sha256 + R"(","fingerprint":")" +
                short_fingerprint(f_.identity().cert_sha256) + R"("})");

  // Makes the fingerprint in the pairing answer the one the server presents, so that the
  // confirmed, presented and answered values agree.
  f_.hub().pair_response.server_cert_sha256 = f_.identity().cert_sha256;
  std::string typed = "\t" + f_.identity().cert_sha256 + "  ";
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto paired = pair_request(" " + f_.address() + " ", typed, " 123456 ", "  Till B ", "M-B", "0.2.4",
                             1'700'000'000'123, testing::quick_link_options());
  ASSERT_TRUE(paired.ok()) << paired.error().message;
  // The address, the fingerprint and the device name come back in normal form, and pairedAt is the
  // time passed in, 1'700'000'000'123, unchanged.
  EXPECT_EQ(counter_config_json(paired.value()).dump(),
            R"({"mainAddress":")" + f_.address() + R"(","certSha256":")" + f_.identity().cert_sha256 +
                R"(","deviceId":"dev-new","deviceSecret":")" + std::string(64, 'a') +
                R"(","storeId":"store-1","storeName":"Shop","mainName":"Main PC","deviceName":"Till B",)"
                R"("pairedAt":1700000000123})");
  auto calls = f_.hub().calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().operation, "pair");
  // The request holds the trimmed code and device name; the confirmed fingerprint is not part of
  // it.
  EXPECT_EQ(calls.back().received,
            R"({"code":"123456","deviceName":"Till B","machineId":"M-B","appVersion":"0.2.4"})");

  // A fingerprint the user never confirmed sends nothing.
  const auto connections = f_.proxy().connections_accepted();
  EXPECT_EQ(outcome(pair_request(f_.address(), "3f2a", "123456", "Till B", "M-B", "0.2.4", 1)),
            "LAN_BAD_REQUEST Check the main PC's fingerprint first");
  EXPECT_EQ(f_.proxy().connections_accepted(), connections);
}

// The handshake with the real hub on a real store, paired the way a counter pairs.
TEST(CounterLinkHello, TheRealHubWelcomesRefusesAnOtherVersionAndSaysWhenItIsNotReady) {
  testing::HubStore store;
  ASSERT_NO_FATAL_FAILURE(store.open());
  store.exec(
      "INSERT INTO devices (id, store_id, name, kind, machine_id, created_at, updated_at) VALUES "
      "('main-1', 'store-1', 'Front Desk', 'main', 'M-MAIN', 1, 1)");
  auto identity = lan_testing::make_test_identity();
  ASSERT_TRUE(identity.ok()) << identity.error();
  // Two hubs on the same store: this build's version, and a newer main PC.
  std::vector<std::shared_ptr<HubHandler>> hubs;
  // Declared after the store and the hubs, so at the end of the test the servers are destroyed
  // first, while what they answer from still exists.
  std::vector<LanServerHandle> servers;
  // Both hubs share one certificate and one store, so a pairing made with the first is also valid
  // at the second and the version is what differs.
  for (const char* version : {"0.2.4", "0.2.5"}) {
    hubs.push_back(std::make_shared<HubHandler>(version, identity->cert_sha256, store.cell(), hub_clock(), nullptr));
    // Port 0 lets the system choose a free port; address_of() reads the chosen one back from the
    // server.
    auto server = start_lan_server(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0),
                                   identity->tls, hubs.back());
    ASSERT_TRUE(server.ok()) << server.error().message();
    servers.push_back(std::move(server).value());
  }
  auto address_of = [&](std::size_t i) { return "127.0.0.1:" + std::to_string(servers[i].port()); };
  hubs[0]->open_pairing_code("271828");
  auto paired = pair_request(address_of(0), identity->cert_sha256, "271828", "Till A", "M-A", "0.2.4", 1,
                             testing::quick_link_options());
  ASSERT_TRUE(paired.ok()) << paired.error().message;

  auto link = open_counter_link(paired.value(), "0.2.4", testing::quick_link_options());
  ASSERT_TRUE(link.ok()) << link.error().message;
  auto hello = hello_main(**link);
  ASSERT_TRUE(hello.ok()) << hello.error().message;
  EXPECT_EQ(hello->device_id, paired->device_id);
  EXPECT_EQ(hello->main_version, "0.2.4");
  EXPECT_EQ(outcome(link_ready(**link)), "ok");

  // The main PC has no open database: not ready, and nothing to block on.
  StoreConnectionPtr saved;
  {
    // The connection is taken out under the cell's mutex, since hub threads use the same cell. The
    // block ends before the hello so that the hub can take the mutex while answering.
    std::lock_guard lock(store.cell()->mutex);
    saved = std::move(store.cell()->state.connection);
  }
  hello = hello_main(**link);
  {
    // Put back before the checks, because the second hub works on the same store further down.
    std::lock_guard lock(store.cell()->mutex);
    store.cell()->state.connection = std::move(saved);
  }
  // "Not ready" is an answer about the moment, not a refusal of this counter: the link that was
  // connected stays usable.
  EXPECT_EQ(code_of(hello), "LAN_NOT_READY");
  EXPECT_EQ(outcome(link_ready(**link)), "ok");

  // The same pairing record pointed at the second hub; no second pairing is needed.
  auto newer_pairing = paired.value();
  newer_pairing.main_address = address_of(1);
  auto newer = open_counter_link(newer_pairing, "0.2.4", testing::quick_link_options());
  ASSERT_TRUE(newer.ok());
  // This link has had no successful hello, and its first one is refused; link_ready then repeats
  // that refusal word for word.
  EXPECT_EQ(outcome(hello_main(**newer)), std::string("LAN_VERSION_MISMATCH ") + kMismatch);
  EXPECT_EQ(outcome(link_ready(**newer)), std::string("LAN_VERSION_MISMATCH ") + kMismatch);
}

}  // namespace
}  // namespace qiv
