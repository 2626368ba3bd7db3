// Without a reachable mDNS responder every discovery operation answers the discovery error
// (rediscovery the empty list), and none crashes. The system bus here is a socket that does not
// exist, so the machine's own responder, if any, is never reached.
#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "libs/lan/discovery/main_advertisement.h"
#include "libs/lan/discovery/main_pc_browse.h"

namespace qiv {
namespace {

class NoResponder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto missing = std::filesystem::temp_directory_path() / "qiv-no-such-bus" / "bus.sock";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + missing.string()).c_str(), 1);
  }
};

void expect_discovery_error(const LanError& error) {
  EXPECT_EQ(error.code, "IO_ERROR");
  EXPECT_EQ(error.message.rfind("network discovery: ", 0), 0u) << error.message;
  EXPECT_GT(error.message.size(), std::string("network discovery: ").size()) << error.message;
}

TEST_F(NoResponder, EveryOperationAnswersTheDiscoveryError) {
  auto discovered = discover_main_pcs(std::chrono::seconds(3));
  ASSERT_FALSE(discovered.ok());
  expect_discovery_error(discovered.error());

  auto browsed = browse_main_pcs("store-a", std::chrono::seconds(3));
  ASSERT_FALSE(browsed.ok());
  expect_discovery_error(browsed.error());

  auto advertised = advertise_main("store-a", "Shifa Pharmacy", "Front desk", "0.2.4", 48620);
  ASSERT_FALSE(advertised.ok());
  expect_discovery_error(advertised.error());

  EXPECT_TRUE(rediscover_main("store-a").empty());
}

}  // namespace
}  // namespace qiv
