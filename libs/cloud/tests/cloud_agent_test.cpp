// The agent against the hosted backend's stand-in over real TLS on 127.0.0.1: what each kind
// of answer reads as, which failures come back as text, what goes on the wire, the proxy, and
// one agent shared by many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "libs/cloud/cloud_agent.h"
#include "libs/test_support/cloud_stand_in.h"
#include "libs/test_support/tls_stand_in.h"

namespace qiv {
namespace {

using namespace std::chrono_literals;
using stand_in::CloudStandIn;
using stand_in::ScriptedAnswer;

constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// A value short enough to print in a failure message.
std::string shown(const nlohmann::json& value) {
  // The default dump throws on bytes that are not UTF-8, which would hide the mismatch being
  // reported.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The case at the size limit has a body of about ten million characters, so long values are cut
  // to 200 and their full length is given.
  return text.size() > 200 ? text.substr(0, 200) + "... (" + std::to_string(text.size()) + " bytes)" : text;
}

class CloudAgentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cloud_ = new CloudStandIn(); }
  static void TearDownTestSuite() {
    delete cloud_;
    cloud_ = nullptr;
  }
  void SetUp() override { cloud_->reset(); }

  // An agent trusting the stand-in's CA, with no proxy unless `env` names one.
  static std::unique_ptr<CloudHttpAgent> agent(std::chrono::milliseconds exchange_timeout = 60s,
                                               EnvLookup env = nullptr) {
    // `env` is set even when it is empty: leaving it out would select process_env, and a proxy
    // configured on the machine running the tests would then carry the exchanges.
    return new_cloud_http_agent({.env = std::move(env),
                                 .extra_ca_file = cloud_->ca_file().string(),
                                 .connect_timeout = 10s,
                                 .exchange_timeout = exchange_timeout});
  }

  static CloudStandIn* cloud_;
};

CloudStandIn* CloudAgentTest::cloud_ = nullptr;

struct AnswerCase {
  const char* label;
  ScriptedAnswer script;
  std::uint16_t status;
  nlohmann::json body;
};

TEST_F(CloudAgentTest, EveryStatusIsAnAnswerAndABodyThatIsNotJsonIsItsText) {
  // Well-formed JSON, 200 arrays deep, yet the expected body is the text itself: nesting this deep
  // is not read as JSON.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // The explicit length keeps all five bytes; without it the string would stop at the NUL and hold
  // only the first two. A raw NUL inside a JSON string is not valid JSON, so the text is expected
  // back.
  const std::string nul("[\"\0\"]", 5);
  // In the limit case the quotes count towards the size: 10485760 bytes on the wire are two quotes
  // around 10485758 letters. An empty body reads as the empty JSON string, not as null.
  const AnswerCase cases[] = {
      {"JSON", ScriptedAnswer::json(200, {{"a", {1, 2}}, {"b", "x"}}), 200, {{"a", {1, 2}}, {"b", "x"}}},
      {"white space around", ScriptedAnswer::raw(200, " \r\n\t{\"a\":1}\n "), 200, {{"a", 1}}},
      {"a key twice keeps the last", ScriptedAnswer::raw(200, R"({"a":1,"a":2})"), 200, {{"a", 2}}},
      {"trailing text", ScriptedAnswer::raw(200, "{}x"), 200, "{}x"},
      {"empty", ScriptedAnswer::empty(200), 200, ""},
      {"bad bytes in a JSON string", ScriptedAnswer::not_utf8(), 200,
       {{"message", std::string(kReplacement) + kReplacement}}},
      {"bad bytes, not JSON", ScriptedAnswer::raw(200, "\xFF\xFE"), 200, std::string(kReplacement) + kReplacement},
      {"200 levels", ScriptedAnswer::raw(200, deep), 200, deep},
      {"a NUL byte", ScriptedAnswer::raw(200, nul), 200, nul},
      {"no content", ScriptedAnswer::empty(204), 204, ""},
      {"a redirect is not followed",
       ScriptedAnswer::json(302, {{"moved", true}}).with_header("Location", cloud_->url("/elsewhere")), 302,
       {{"moved", true}}},
      {"an error status", ScriptedAnswer::json(503, {{"message", "down"}}), 503, {{"message", "down"}}},
      {"exactly the limit", ScriptedAnswer::of_size(200, kCloudAnswerLimit), 200,
       std::string(kCloudAnswerLimit - 2, 'x')},
  };
  auto cloud_agent = agent();
  for (const auto& c : cases) {
    cloud_->script("/case", {c.script});
    auto got = run_get_exchange(*cloud_agent, cloud_->url("/case"), {});
    // ASSERT leaves the test at the first failure, so `got` is not read without a value below.
    ASSERT_TRUE(got.ok()) << c.label << ": " << got.error();
    EXPECT_EQ(got->status, c.status) << c.label;
    // Compared inside EXPECT_TRUE so that a mismatch prints the shortened form; EXPECT_EQ would
    // print both values whole.
    EXPECT_TRUE(got->body == c.body) << c.label << ": " << shown(got->body) << " expected " << shown(c.body);
  }
  for (const auto& request : cloud_->requests()) EXPECT_NE(request.path, "/elsewhere");
}

// A case sets either `script`, for an answer that goes wrong, or `url`, for an address where the
// exchange cannot get that far.
struct FailureCase {
  const char* label;
  std::optional<ScriptedAnswer> script;  // for the stand-in's /case
  std::string url;                       // another address; empty: the stand-in's /case
  std::chrono::milliseconds timeout;
  std::string failure;
};

// The failure texts are shown to the shop and stored with its fiscal rows: sentences of ours,
// never libcurl's words, addresses or ports.
TEST_F(CloudAgentTest, FailuresComeBackAsSentencesOfOurs) {
  // The certificate is issued for the address actually used, so the unknown issuer is what makes
  // the check fail.
  stand_in::TestCa other_ca("a CA the agent was not given");
  stand_in::TlsStandIn untrusted(other_ca.issue("127.0.0.1"), stand_in::StandInReply{});
  // substr(5) drops "https" and keeps the rest from "://", so the address has the same host and
  // port under the plain scheme.
  const std::string plain = "http" + cloud_->base_url().substr(5) + "/case";
  // Only the case that waits for its time-out has a short one; with 60 seconds a slow machine
  // cannot turn the other failures into time-outs.
  const FailureCase cases[] = {
      {"one byte over the limit", ScriptedAnswer::of_size(200, kCloudAnswerLimit + 1), "", 60s,
       "the answer is longer than 10485760 bytes"},
      {"connection dropped", ScriptedAnswer::dropped(), "", 60s, "the connection closed before the answer came"},
      {"no answer within the time-out", ScriptedAnswer::hang(), "", 1s, "the cloud did not answer in time"},
      {"refused port", std::nullopt, stand_in::refused_url(), 60s, "no connection could be made to the cloud"},
      {"certificate of another CA", std::nullopt, untrusted.url(), 60s, "the cloud's certificate is not trusted"},
      {"plain HTTP", std::nullopt, plain, 60s, "the cloud's address is not an https address"},
  };
  for (const auto& c : cases) {
    if (c.script) cloud_->script("/case", {*c.script});
    // The time-out is fixed when an agent is made, so each case needs its own agent.
    auto cloud_agent = agent(c.timeout);
    auto got = run_get_exchange(*cloud_agent, c.url.empty() ? cloud_->url("/case") : c.url, {});
    ASSERT_FALSE(got.ok()) << c.label << ": status " << got->status;
    EXPECT_EQ(got.error(), c.failure) << c.label;
    cloud_->release();
  }
  // Neither the untrusted server nor plain HTTP got a request through.
  EXPECT_EQ(cloud_->requests().size(), 3u);
}

TEST_F(CloudAgentTest, RequestsCarryTheirHeadersInOrderAndTheBodyWithSortedKeys) {
  // Over a megabyte, where libcurl would otherwise ask for "100 Continue" first.
  const std::string rows(1'200'000, 'r');
  // Keys are out of order at all three object levels, one of them inside an array, and one string
  // holds a byte that is not UTF-8.
  const nlohmann::json body = {{"z", 1}, {"rows", rows}, {"a", {{"y", "bad \xFF"}, {"b", {3, {{"d", 1}, {"c", 2}}}}}}};
  const CloudHeaders headers = {{"apikey", "anon-1"}, {"Authorization", "Bearer t-1"}};
  cloud_->script("/post", {ScriptedAnswer::json(200, {{"ok", true}})});
  cloud_->script("/get", {ScriptedAnswer::json(200, {{"ok", true}})});
  auto cloud_agent = agent();
  auto posted = run_post_exchange(*cloud_agent, cloud_->url("/post"), headers, body);
  ASSERT_TRUE(posted.ok()) << posted.error();
  // The same handle next, with a GET.
  auto got = run_get_exchange(*cloud_agent, cloud_->url("/get"), headers);
  ASSERT_TRUE(got.ok()) << got.error();

  auto requests = cloud_->requests();
  // ASSERT rather than EXPECT, because requests[0] and requests[1] are read next.
  ASSERT_EQ(requests.size(), 2u);
  const auto& post = requests[0];
  EXPECT_EQ(post.method, "POST");
  // The outer keys come out as a, rows, z, then b before y, then c before d; the array keeps its
  // order and the bad byte becomes one U+FFFD.
  EXPECT_EQ(post.body, std::string(R"({"a":{"b":[3,{"c":2,"d":1}],"y":"bad )") + kReplacement + R"("},"rows":")" +
                           rows + R"(","z":1})");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_EQ(post.header("Expect"), std::nullopt);
  EXPECT_EQ(post.header("Accept-Encoding"), std::nullopt);
  const auto& get = requests[1];
  EXPECT_EQ(get.method, "GET");
  EXPECT_EQ(get.body, "");
  // The POST before it set a content type and a body; either one showing up here would mean that
  // settings leak from one exchange into the next.
  EXPECT_EQ(get.header("Content-Type"), std::nullopt);
  for (const auto& request : requests) {
    // Other headers are left out, since libcurl adds some of its own, such as Host. Comparing the
    // whole list checks the order and that each header was sent exactly once.
    std::vector<std::string> ours;
    for (const auto& [name, value] : request.headers) {
      if (name == "apikey" || name == "Authorization") ours.push_back(name + ": " + value);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"apikey: anon-1", "Authorization: Bearer t-1"})) << request.method;
  }

  // A header that would end its line early is refused before anything is sent.
  auto split = run_get_exchange(*cloud_agent, cloud_->url("/get"), {{"apikey", "anon\r\nX-Other: 1"}});
  ASSERT_FALSE(split.ok());
  EXPECT_EQ(split.error(), "a request header holds a line break");
  EXPECT_EQ(cloud_->requests().size(), 2u);
}

// libcurl sends a request again on its own when a kept connection dies under it: a POST of ours
// must reach the backend once, whatever became of its answer, and the caller hears of the loss.
TEST_F(CloudAgentTest, APostWhoseAnswerIsLostOnAKeptConnectionIsNotSentAgain) {
  auto cloud_agent = agent();
  const nlohmann::json body = {{"op", "register"}};
  // The first answer leaves a kept connection, the second is lost on it, and the third is bait: a
  // silent resend would receive "again" and make the lost exchange look successful.
  cloud_->script("/post", {ScriptedAnswer::json(200, {{"ok", true}}), ScriptedAnswer::dropped(),
                           ScriptedAnswer::json(200, {{"ok", "again"}})});
  ASSERT_TRUE(run_post_exchange(*cloud_agent, cloud_->url("/post"), {}, body).ok());
  auto lost = run_post_exchange(*cloud_agent, cloud_->url("/post"), {}, body);
  ASSERT_FALSE(lost.ok());
  EXPECT_EQ(lost.error(), "the connection closed before the answer came");
  EXPECT_EQ(cloud_->requests().size(), 2u);
  // The next exchange goes out as usual.
  auto next = run_post_exchange(*cloud_agent, cloud_->url("/post"), {}, body);
  ASSERT_TRUE(next.ok()) << next.error();
  // Receiving "again" here confirms that the third answer was still waiting, so nothing had used
  // it up in between.
  EXPECT_EQ(next->body, nlohmann::json({{"ok", "again"}}));
}

TEST_F(CloudAgentTest, ExchangesInARowShareOneConnection) {
  cloud_->script("/again", {ScriptedAnswer::json(200, {{"n", 1}}).times(3)});
  auto cloud_agent = agent();
  for (int i = 0; i < 3; ++i) {
    auto got = run_post_exchange(*cloud_agent, cloud_->url("/again"), {}, {{"i", i}});
    ASSERT_TRUE(got.ok()) << got.error();
  }
  // Holds only if each connection is handed back after its answer and picked up by the next
  // exchange; otherwise every call would pay for a new TLS handshake.
  EXPECT_EQ(cloud_->connections(), 1);
}

TEST_F(CloudAgentTest, TheProxyOfTheEnvironmentCarriesTheExchange) {
  // ALL_PROXY comes first in the search order but is blank once trimmed, so it must be passed over
  // in favour of https_proxy.
  const std::map<std::string, std::string> vars = {{"ALL_PROXY", "  "}, {"https_proxy", cloud_->proxy_url()}};
  // Captures the map by value, so the lookup stays valid wherever it is copied or moved.
  EnvLookup env = [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  cloud_->script("/via", {ScriptedAnswer::json(200, {{"through", "proxy"}})});
  auto cloud_agent = agent(60s, env);
  auto got = run_get_exchange(*cloud_agent, cloud_->url("/via"), {});
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got->body, (nlohmann::json{{"through", "proxy"}}));
  // For an https address the proxy is asked to open a tunnel and is told only the host and port,
  // so the path /via does not appear. One entry means one tunnel.
  EXPECT_EQ(cloud_->connect_targets(), (std::vector<std::string>{"127.0.0.1:" + std::to_string(cloud_->port())}));
}

TEST_F(CloudAgentTest, ManyThreadsShareOneAgent) {
  constexpr int kThreads = 16;
  constexpr int kEach = 50;
  auto cloud_agent = agent();
  // Workers only count what goes wrong; the checks run on the main thread after the joins.
  std::atomic<int> failed{0}, mismatched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while threads run. The rest is captured
    // by reference and outlives the threads, which are joined before the test ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Unique across all 800 exchanges, "3-7" being the eighth of thread 3, so an answer handed
        // to the wrong thread is counted as a mismatch.
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        // GETs and POSTs alternate on the same handles.
        const bool post = i % 2 == 0;
        // /echo is expected to answer with the id and method it received, whether the id came in
        // the body or in the query.
        auto got = post ? run_post_exchange(*cloud_agent, cloud_->url("/echo"), {}, {{"id", id}})
                        : run_get_exchange(*cloud_agent, cloud_->url("/echo?id=" + id), {});
        if (!got.ok()) {
          ++failed;
        } else if (got->status != 200 ||
                   got->body != nlohmann::json{{"id", id}, {"method", post ? "POST" : "GET"}}) {
          ++mismatched;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(mismatched.load(), 0);
  // At most 16 exchanges run at once, so 800 of them need no more than 16 connections as long as
  // idle ones are reused.
  EXPECT_LE(cloud_->connections(), kThreads);
}

}  // namespace
}  // namespace qiv
