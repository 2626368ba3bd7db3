// The hub's advertisement without a reachable mDNS responder: the discovery error as the
// AppError the hub start logs, with its code kept.
#include "apps/pos/lan/hub_advertisement.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace qiv {
namespace {

TEST(HubAdvertisement, WithoutAResponderAnswersTheDiscoveryError) {
  // A bus socket that does not exist: the machine's own responder, if any, is never reached.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/tmp/qiv-no-such-bus/bus.sock", 1);
  auto advertised = advertise_hub("store-a", "Shifa Pharmacy", "Front desk", "0.2.4", 48620);
  ASSERT_FALSE(advertised.ok());
  EXPECT_EQ(advertised.error().code, "IO_ERROR");
  EXPECT_EQ(advertised.error().message.rfind("network discovery: ", 0), 0u) << advertised.error().message;
}

}  // namespace
}  // namespace qiv
