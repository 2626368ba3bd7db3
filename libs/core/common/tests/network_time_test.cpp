#include "libs/core/common/network_time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "libs/core/common/clock.h"
#include "libs/test_support/tls_stand_in.h"

namespace qiv {
namespace {

using stand_in::ServerIdentity;
using stand_in::StandInReply;
using stand_in::TestCa;
using stand_in::TlsStandIn;

TEST(HttpDateTest, ParsesTheThreeFormsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> secs;
  };
  // The first four rows spell one instant in different forms, with a space-padded and a
  // zero-padded day in the last two, so they share one result. Second 60 counts on into the next
  // minute: 23:59:60 on 31 Dec 2016 equals midnight on 1 Jan 2017. 29 February exists in 2000 but
  // not in 2100, because a century year is a leap year only when 400 divides it.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
      {"Sun Nov  6 08:49:37 1994", 784111777},
      {"Sun Nov 06 08:49:37 1994", 784111777},
      {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600},
      {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},  // leap second
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tuesday, 01-Jan-69 00:00:00 GMT", 3124224000},  // two-digit years below 70 are 20xx
      // Before 1970.
      {"Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
      {"Wed Dec 31 23:59:59 1969", std::nullopt},
      // Not an HTTP date.
      {"", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Tue, 29 Feb 2100 12:00:00 GMT", std::nullopt},  // no such day
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"784111777", std::nullopt},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the quoted text
    // tells which row failed.
    EXPECT_EQ(parse_http_date(c.text), c.secs) << '"' << c.text << '"';
  }
}

class NetworkTimeTest : public ::testing::Test {
 protected:
  // The process id and the test name in the folder name keep parallel test processes, and tests
  // within one process, from sharing a ca.pem. The file has to be written here because the probe
  // is given only its path.
  NetworkTimeTest()
      : ca_("Quorvex test CA"),
        identity_(ca_.issue("127.0.0.1")),
        dir_(std::filesystem::temp_directory_path() /
             ("qiv-network-time-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::create_directories(dir_);
    ca_file_ = dir_ / "ca.pem";
    ca_.write_cert(ca_file_);
  }
  ~NetworkTimeTest() override { std::filesystem::remove_all(dir_); }

  NetworkTimeConfig config(std::vector<std::string> sites) const {
    return NetworkTimeConfig{std::move(sites), kTimeoutMs, ca_file_.string()};
  }

  // A trusted site whose clock is `offset_secs` ahead of ours, answering `status`.
  std::unique_ptr<TlsStandIn> site(std::int64_t offset_secs, int status = 200) const {
    StandInReply reply;
    reply.status = status;
    reply.clock_offset_secs = offset_secs;
    return std::make_unique<TlsStandIn>(identity_, reply);
  }

  // The site takes the connection but sends no answer, so a probe that asks it gets on only
  // through its own time-out.
  std::unique_ptr<TlsStandIn> hanging_site() const {
    StandInReply reply;
    reply.hang = true;
    return std::make_unique<TlsStandIn>(identity_, reply);
  }

  // A sample is the site's offset, give or take the Date header's second and the round trip.
  static void expect_skew_near(std::int64_t skew_ms, std::int64_t offset_secs) {
    // For an offset of 1200 the skew must lie above 1198000 and at most at 1201000 ms. The lower
    // side is a second wider because a Date header carries whole seconds and so can lag the site's
    // clock by almost 1000 ms.
    EXPECT_GT(skew_ms, offset_secs * 1000 - 1000 - kTimeoutMs) << "offset " << offset_secs;
    EXPECT_LE(skew_ms, offset_secs * 1000 + kTimeoutMs) << "offset " << offset_secs;
  }

  // This is both the probe's time-out and the tolerance of expect_skew_near, so raising it also
  // loosens the skew checks. It must stay far below the 600 seconds that separate the offsets used
  // in the tests.
  static constexpr std::int64_t kTimeoutMs = 1000;
  // Members are initialised in declaration order, so ca_ must stay above identity_, which is
  // issued from it.
  TestCa ca_;
  ServerIdentity identity_;
  std::filesystem::path dir_;
  std::filesystem::path ca_file_;
};

TEST_F(NetworkTimeTest, TwoSamplesEndTheProbeAndTheLargerOneIsTheSkew) {
  auto first = site(1200);
  auto second = site(600);
  auto third = site(0);
  // The two clock readings bracket the probe, which bounds real_ms from both sides without knowing
  // exactly when the probe read the clock.
  std::int64_t before = now_ms();
  auto time = probe_network_time(config({first->url(), second->url(), third->url()}));
  std::int64_t after = now_ms();

  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->sources, 2u);
  expect_skew_near(time->skew_ms, 1200);
  // realMs is the local clock at the end of the probe plus the skew.
  EXPECT_GE(time->real_ms, before + time->skew_ms);
  EXPECT_LE(time->real_ms, after + time->skew_ms);
  EXPECT_EQ(first->connections(), 1);
  EXPECT_EQ(second->connections(), 1);
  // The third site would have answered, so zero connections show that the probe stopped once it
  // had two samples.
  EXPECT_EQ(third->connections(), 0);
}

TEST_F(NetworkTimeTest, ASiteThatTimesOutIsSkippedAndTheThirdIsAsked) {
  auto first = site(0);
  auto stalled = hanging_site();
  auto third = site(600);
  auto time = probe_network_time(config({first->url(), stalled->url(), third->url()}));

  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->sources, 2u);
  // The samples are 0 and 600, so a skew near 600 shows that the third site's answer was used in
  // place of the stalled one.
  expect_skew_near(time->skew_ms, 600);
  EXPECT_EQ(stalled->connections(), 1);
  EXPECT_EQ(third->connections(), 1);
}

TEST_F(NetworkTimeTest, AnErrorStatusWithADateIsASampleAndOneSampleIsTheSkew) {
  auto forbidden = site(-600, 403);
  // Neither an offset nor a date text is set, so this reply carries no Date header and cannot give
  // a sample.
  StandInReply no_date;
  TlsStandIn undated(identity_, no_date);
  auto time = probe_network_time(config({forbidden->url(), stand_in::refused_url(), undated.url()}));

  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->sources, 1u);
  expect_skew_near(time->skew_ms, -600);
  // One sample does not end the probe: it went on past the refused address and reached the last
  // site.
  EXPECT_EQ(undated.connections(), 1);
}

TEST_F(NetworkTimeTest, UnusableAnswersAreSkipped) {
  TestCa stranger("Somebody else's CA");
  struct Case {
    const char* what;
    ServerIdentity identity;  // empty: plain HTTP
    std::optional<std::string> date_text;  // set: this text is the Date
    bool has_date = true;
  };
  // Each row spoils one thing only. The Date rows use the trusted identity, while the certificate
  // and plain HTTP rows send a usable Date with offset 0, so only the connection can be the reason
  // for skipping them.
  const Case cases[] = {
      {"no Date header", identity_, std::nullopt, false},
      {"a Date that is no HTTP date", identity_, "yesterday"},
      {"a Date before 1970", identity_, "Wed, 31 Dec 1969 23:59:59 GMT"},
      {"a certificate from an untrusted CA", stranger.issue("127.0.0.1"), std::nullopt},
      {"a certificate for another name", ca_.issue("time.example", false), std::nullopt},
      {"plain HTTP", ServerIdentity{}, std::nullopt},
  };
  auto good = site(600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandInReply reply;
    reply.date_text = c.date_text;
    if (c.has_date) reply.clock_offset_secs = 0;
    auto bad = c.identity.cert_pem.empty() ? std::make_unique<TlsStandIn>(reply)
                                           : std::make_unique<TlsStandIn>(c.identity, reply);
    auto time = probe_network_time(config({bad->url(), good->url()}));
    ASSERT_TRUE(time.has_value());
    // The bad site is asked first. Had its answer counted, there would be two sources instead of
    // one.
    EXPECT_EQ(time->sources, 1u);
    expect_skew_near(time->skew_ms, 600);
  }
}

// The two offsets tell the answers apart: 600 comes from the redirect itself and 1200 would come
// from its target. The target is trusted as well, so a followed redirect would have succeeded and
// shown up in its connection count.
TEST_F(NetworkTimeTest, ARedirectIsAnAnswerAndIsNotFollowed) {
  auto target = site(1200);
  StandInReply reply;
  reply.status = 301;
  reply.clock_offset_secs = 600;
  reply.headers = {{"Location", target->url()}};
  TlsStandIn redirecting(identity_, reply);
  auto time = probe_network_time(config({redirecting.url()}));

  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->sources, 1u);
  expect_skew_near(time->skew_ms, 600);
  EXPECT_EQ(target->connections(), 0);
}

TEST_F(NetworkTimeTest, NoSampleAnswersNone) {
  TestCa stranger("Somebody else's CA");
  StandInReply reply;
  reply.clock_offset_secs = 0;
  TlsStandIn untrusted(stranger.issue("127.0.0.1"), reply);
  auto stalled = hanging_site();
  EXPECT_FALSE(probe_network_time(config({stand_in::refused_url(), stalled->url(), untrusted.url()})));
  // Both later sites were reached, so a failure at one site does not end the probe early.
  EXPECT_EQ(stalled->connections(), 1);
  EXPECT_EQ(untrusted.connections(), 1);

  // An unreadable CA file trusts nothing more than the system store.
  auto good = site(0);
  NetworkTimeConfig unreadable = config({good->url()});
  unreadable.extra_ca_file = (dir_ / "missing.pem").string();
  EXPECT_FALSE(probe_network_time(unreadable));
  EXPECT_FALSE(probe_network_time(config({})));
}

}  // namespace
}  // namespace qiv
