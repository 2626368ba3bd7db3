// How the LAN client reads answers the hub may give, from a server that answers whatever the
// test sets: error statuses with and without the hub's error body, and the server-time header
// that moves the clock offset.
#include "libs/lan/client/lan_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "libs/lan/client/tests/support/client_test_support.h"
#include "libs/lan/testing/canned_server.h"

namespace qiv {
namespace {

using client_testing::local_address;
using client_testing::pin_of;
using client_testing::Sleeps;
using lan_testing::CannedAnswer;
using lan_testing::CannedServer;

class LanClientAnswers : public ::testing::Test {
 protected:
  void SetUp() override {
    auto identity = lan_testing::make_test_identity();
    ASSERT_TRUE(identity.ok()) << identity.error();
    identity_ = std::move(identity).value();
    auto server = CannedServer::start(identity_);
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(server).value();
  }

  // A client whose wall clock reads T, T + 200, T + 400, … from the last reset of readings_:
  // the send time, then the time the header was read.
  std::unique_ptr<LanClient> client() {
    LanClientOptions options = sleeps_.options();
    options.wall_clock_ms = [this] { return kT + 200 * readings_++; };
    auto made = LanClient::make(local_address(server_->port()), pin_of(identity_), "dev-1", "s3cret", options);
    EXPECT_TRUE(made.ok());
    return std::move(made).value();
  }

  static constexpr std::int64_t kT = 1'767'225'600'000;
  lan_testing::TestIdentity identity_;
  std::unique_ptr<CannedServer> server_;
  Sleeps sleeps_;
  std::atomic<std::int64_t> readings_{0};
};

TEST_F(LanClientAnswers, ErrorStatusesBecomeRefusals) {
  struct Row {
    int status;
    const char* body;
    const char* code;
    const char* message;
  };
  const Row rows[] = {
      {401, R"({"code":"LAN_NOT_PAIRED","message":"This counter is not paired"})", "LAN_NOT_PAIRED",
       "This counter is not paired"},
      {409, " {\"message\":\"m\",\"code\":\"LAN_STALE\"} \n", "LAN_STALE", "m"},
      {413, "", "LAN_BAD_REQUEST", "This request is too large for the main PC"},
      {500, "oops", "LAN_BAD_REQUEST", "The main PC answered 500"},
      {503, R"({"code":"LAN_BUSY","message":"m"} junk)", "LAN_BAD_REQUEST", "The main PC answered 503"},
      {400, R"({"code":"LAN_BUSY"})", "LAN_BAD_REQUEST", "The main PC answered 400"},
  };
  auto lan = client();
  for (const Row& row : rows) {
    server_->answer(CannedAnswer{row.status, {}, row.body});
    const std::size_t before = server_->requests();
    auto answer = lan->query(QueryRequest{"SELECT 1", nlohmann::json::array(), "get"});
    ASSERT_FALSE(answer.ok()) << row.status;
    EXPECT_EQ(answer.error().code, row.code) << row.status;
    EXPECT_EQ(answer.error().message, row.message) << row.status;
    EXPECT_EQ(server_->requests(), before + 1) << "a refusal is never repeated";
  }
}

TEST_F(LanClientAnswers, ServerTimeHeaderSetsTheOffsetFromTheMiddleOfTheExchange) {
  struct Row {
    int status;
    std::optional<std::string> header;
    std::int64_t offset;  // after the answer; the one before stays when the header is unusable
  };
  // Each row's clock starts again: sent at T, the header read at T + 200.
  const Row rows[] = {
      {200, std::to_string(kT + 5'100), 5'000},
      {200, "+" + std::to_string(kT + 5'101), 5'001},
      {200, "12x", 5'001},
      {200, std::nullopt, 5'001},
      {409, std::to_string(kT + 100 - 1'234), -1'234},
      {200, "-1000", -1'000 - (kT + 100)},
  };
  auto lan = client();
  EXPECT_EQ(lan->clock_offset_ms(), 0);
  for (const Row& row : rows) {
    CannedAnswer answer{row.status, {}, row.status == 200 ? "[]" : R"({"code":"LAN_STALE","message":"m"})"};
    if (row.header) answer.headers.emplace_back("x-qiv-server-time", *row.header);
    server_->answer(answer);
    readings_ = 0;
    (void)lan->query(QueryRequest{"SELECT 1", nlohmann::json::array(), "get"});
    EXPECT_EQ(lan->clock_offset_ms(), row.offset) << row.header.value_or("(none)");
  }
}

TEST_F(LanClientAnswers, PingMovesTheOffsetAndAnUnreadableAnswerIsLost) {
  auto lan = client();
  server_->answer(CannedAnswer{200, {{"x-qiv-server-time", std::to_string(kT + 1'100)}}, "{}"});
  auto latency = lan->ping();
  ASSERT_TRUE(latency.ok()) << latency.error().message;
  EXPECT_EQ(lan->clock_offset_ms(), 1'000);

  // A body that is not one JSON value: the status arrived, the answer did not.
  server_->answer(CannedAnswer{200, {}, "[1] [2]"});
  auto ping = lan->ping();
  ASSERT_FALSE(ping.ok());
  EXPECT_EQ(ping.error().code, "LAN_UNREACHABLE");
  EXPECT_NE(ping.error().message.find("incomplete answer: "), std::string::npos) << ping.error().message;
  auto hello = lan->hello(Hello{"0.2.4", std::string(64, 'c')});
  ASSERT_FALSE(hello.ok());
  EXPECT_EQ(hello.error().code, "LAN_UNREACHABLE");
  EXPECT_EQ(sleeps_.waits().size(), 3u) << "an unreadable answer is tried again";
}

TEST_F(LanClientAnswers, CertificateFetchReadsOnlyASmallAnswerAndNeverMovesAnOffset) {
  server_->answer(CannedAnswer{200, {{"x-qiv-server-time", "1"}}, "{}"});
  auto digest = LanClient::fetch_certificate_sha256(local_address(server_->port()), sleeps_.options());
  ASSERT_TRUE(digest.ok()) << digest.error().message;
  EXPECT_EQ(*digest, pin_of(identity_));

  server_->answer(CannedAnswer{200, {}, "[\"" + std::string(64 * 1024, 'a') + "\"]"});
  auto big = LanClient::fetch_certificate_sha256(local_address(server_->port()), sleeps_.options());
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().code, "LAN_UNREACHABLE");

  server_->answer(CannedAnswer{500, {}, "oops"});
  auto refused = LanClient::fetch_certificate_sha256(local_address(server_->port()), sleeps_.options());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "The main PC answered 500");
}

}  // namespace
}  // namespace qiv
