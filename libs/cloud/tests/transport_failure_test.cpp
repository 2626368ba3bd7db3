#include "libs/cloud/transport_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

// Every result libcurl can give is a sentence of ours: never its own words, never empty.
TEST(TransportFailureText, EveryLibcurlResultIsASentenceOfOurs) {
  for (int n = 1; n <= CURLE_UNRECOVERABLE_POLL; ++n) {
    const auto code = static_cast<CURLcode>(n);
    const std::string text = transport_failure_text(code);
    EXPECT_FALSE(text.empty()) << n;
    EXPECT_NE(text, curl_easy_strerror(code)) << n;
    EXPECT_EQ(text.find("curl"), std::string::npos) << n << ": " << text;
  }
  // Codes without a sentence of their own are still told apart in a log.
  EXPECT_EQ(transport_failure_text(CURLE_AGAIN), "the exchange with the cloud failed (error 81)");
  // The two ways libcurl reports a kept connection that died under a request read alike.
  EXPECT_EQ(transport_failure_text(CURLE_SEND_ERROR), transport_failure_text(CURLE_SEND_FAIL_REWIND));
}

}  // namespace
}  // namespace qiv
