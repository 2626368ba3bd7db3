// The pin against real TLS servers on 127.0.0.1: which certificates it accepts, what the
// observe-only configuration records, and the text form of a pin.
#include "libs/lan/client/pinned_tls.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "libs/lan/testing/fake_hub.h"
#include "libs/lan/testing/server_fixture.h"

namespace qiv {
namespace {

using lan_testing::FakeHub;
using lan_testing::ServerFixture;
using lan_testing::TestIdentity;

// The outcome of one ping. A status of 0 means that no HTTP response arrived, which is how the
// tests tell a failed handshake from an answer.
struct Exchange {
  CURLcode code = CURLE_OK;
  std::string text;
  long status = 0;
};

// Without a write callback libcurl prints the body to stdout. Returning less than the full size
// would make the transfer fail.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// One ping with a handle set up by `config` alone.
Exchange ping(std::uint16_t port, const PinnedTlsConfig& config) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  char error[CURL_ERROR_SIZE] = {};
  std::string url = "https://127.0.0.1:" + std::to_string(port) + "/v1/ping";
  // libcurl keeps a pointer to this list instead of copying it, so the list is freed after the
  // transfer.
  curl_slist* headers = curl_slist_append(nullptr, "content-type: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  // Setting the body also turns the request into a POST. The string is not copied, which is fine
  // for a literal.
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, "{}");
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  // Keeps proxy settings in the environment from sending this local request elsewhere.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 30'000L);
  config.apply(curl.get());
  Exchange out;
  out.code = curl_easy_perform(curl.get());
  // Joins curl's general description to the detail in the error buffer, since the tests search
  // this text for "certificate". The buffer starts zeroed, so the detail is empty when curl writes
  // none.
  out.text = std::string(curl_easy_strerror(out.code)) + ": " + error;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(headers);
  return out;
}

// Dereferences the parsed digest unchecked, so the identity must hold 64 valid hex digits.
Sha256 pin_of(const TestIdentity& identity) { return *parse_sha256_hex(identity.cert_sha256); }

std::string fixture_path(const char* name) { return std::string(QIV_SOURCE_DIR) + "/e2e/fixtures/" + name; }

TEST(ParseSha256Hex, AcceptsExactlyThirtyTwoBytesOfHex) {
  const std::string lower = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  // The same 32 bytes as above, in mixed case and with blanks around them.
  const std::string upper = " \t00112233445566778899AABBCCDDEEFF00112233445566778899aAbBcCdDeEfF \n";
  ASSERT_TRUE(parse_sha256_hex(lower));
  EXPECT_EQ(sha256_hex(*parse_sha256_hex(lower)), lower);
  EXPECT_EQ(parse_sha256_hex(upper), parse_sha256_hex(lower));

  // In order: 31 bytes, 33 bytes, an odd number of digits, a letter that is not hex, nothing,
  // blanks alone, and a blank in the middle. Blanks are thus dropped at the ends but not inside.
  for (const std::string& bad : {lower.substr(0, 62), lower + "00", lower.substr(0, 63), lower.substr(0, 63) + "g",
                                 std::string(), std::string("  "), lower.substr(0, 32) + " " + lower.substr(32)}) {
    EXPECT_FALSE(parse_sha256_hex(bad)) << "[" << bad << "]";
  }
}

TEST(PinnedTls, AcceptsThePinnedCertificateWhateverItsDatesAndNames) {
  auto expired = lan_testing::make_test_identity_valid("other-host.example", "20000101000000Z", "20010101000000Z");
  ASSERT_TRUE(expired.ok()) << expired.error();
  auto hub = std::make_shared<FakeHub>();
  auto server = ServerFixture::start_presenting(hub, std::move(expired).value());
  ASSERT_TRUE(server.ok()) << server.error();

  auto tls = build_pinned_tls_config(pin_of((*server)->identity()));
  ASSERT_TRUE(tls.ok()) << tls.error();
  Exchange answer = ping((*server)->port(), *tls->config);
  EXPECT_EQ(answer.code, CURLE_OK) << answer.text;
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(tls->seen->get(), pin_of((*server)->identity()));
}

// Every server here presents a certificate other than the pinned one: the handshake must end
// before the request leaves, with a certificate failure.
TEST(PinnedTls, RefusesEveryOtherCertificateBeforeTheRequestIsSent) {
  // This identity is never served; it supplies a pin that neither row's server can match.
  auto pinned = lan_testing::make_test_identity();
  ASSERT_TRUE(pinned.ok()) << pinned.error();
  // A CA-signed certificate for 127.0.0.1 counts no more than any other, with that CA trusted.
  ::setenv("SSL_CERT_FILE", fixture_path("network-time-ca.pem").c_str(), 1);

  struct Row {
    const char* name;
    // A function rather than a ready identity, so that one is made inside the loop and a failure
    // is reported under its row's name.
    std::function<Result<TestIdentity, std::string>()> identity;
  };
  const Row rows[] = {
      {"another hub identity", [] { return lan_testing::make_test_identity(); }},
      {"CA-signed for 127.0.0.1",
       [] {
         return lan_testing::test_identity_from_pem(fixture_path("network-time-server.pem"),
                                                    fixture_path("network-time-server.key"));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto identity = row.identity();
    ASSERT_TRUE(identity.ok()) << identity.error();
    auto hub = std::make_shared<FakeHub>();
    auto server = ServerFixture::start_presenting(hub, std::move(identity).value());
    ASSERT_TRUE(server.ok()) << server.error();

    // A new configuration for the row starts with an empty cell, so the digest read below comes
    // from this handshake.
    auto tls = build_pinned_tls_config(pin_of(*pinned));
    ASSERT_TRUE(tls.ok());
    Exchange answer = ping((*server)->port(), *tls->config);
    EXPECT_NE(answer.code, CURLE_OK);
    // The word separates a refused certificate from other failures; the TLS version test below
    // requires its absence.
    EXPECT_NE(answer.text.find("certificate"), std::string::npos) << answer.text;
    EXPECT_EQ(answer.status, 0);
    // What was refused is still recorded, for the fingerprint a user compares.
    EXPECT_EQ(tls->seen->get(), pin_of((*server)->identity()));
    (*server)->stop();
    EXPECT_TRUE(hub->calls().empty());
  }
  ::unsetenv("SSL_CERT_FILE");
}

TEST(PinnedTls, RefusesToSpeakBelowTls12) {
  auto identity = lan_testing::make_test_identity();
  ASSERT_TRUE(identity.ok()) << identity.error();
  // The version limit is set and the pin taken while the identity is still here, before it is
  // moved into the server. The pin is the right one, so it cannot be the cause of the failure.
  lan_testing::speak_only(*identity, TLS1_1_VERSION);
  const Sha256 pin = pin_of(*identity);
  auto server = ServerFixture::start_presenting(std::make_shared<FakeHub>(), std::move(identity).value());
  ASSERT_TRUE(server.ok()) << server.error();

  auto tls = build_pinned_tls_config(pin);
  ASSERT_TRUE(tls.ok());
  Exchange answer = ping((*server)->port(), *tls->config);
  EXPECT_NE(answer.code, CURLE_OK);
  // No certificate was ever looked at: the versions did not meet.
  EXPECT_EQ(answer.text.find("certificate"), std::string::npos) << answer.text;
  EXPECT_FALSE(tls->seen->get());
}

// With no pin given, the configuration accepts what the server presents and records its digest.
TEST(PinnedTls, ObserveOnlyRecordsWhatEachServerPresentedInItsOwnCell) {
  auto first = ServerFixture::start(std::make_shared<FakeHub>());
  auto second = ServerFixture::start(std::make_shared<FakeHub>());
  ASSERT_TRUE(first.ok() && second.ok());

  auto a = build_pinned_tls_config(std::nullopt);
  auto b = build_pinned_tls_config(std::nullopt);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(a->seen->get());
  // Both pings run before either cell is read. Were the cell shared, the second handshake would
  // overwrite the first and a's check would fail.
  EXPECT_EQ(ping((*first)->port(), *a->config).code, CURLE_OK);
  EXPECT_EQ(ping((*second)->port(), *b->config).code, CURLE_OK);
  EXPECT_EQ(a->seen->get(), pin_of((*first)->identity()));
  EXPECT_EQ(b->seen->get(), pin_of((*second)->identity()));

  // The cell follows the latest handshake.
  EXPECT_EQ(ping((*second)->port(), *a->config).code, CURLE_OK);
  EXPECT_EQ(a->seen->get(), pin_of((*second)->identity()));
}

}  // namespace
}  // namespace qiv
