// The owner's list of this PC's addresses: the rule on a fixed adapter list, and once on the
// machine's own list.
#include "libs/lan/local_addresses.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qiv {
namespace {

AdapterAddress adapter(const std::string& text) {
  AdapterAddress a;
  if (text.find(':') != std::string::npos) {
    a.family = AdapterAddress::Family::V6;
    EXPECT_EQ(::inet_pton(AF_INET6, text.c_str(), a.bytes.data()), 1) << text;
  } else {
    EXPECT_EQ(::inet_pton(AF_INET, text.c_str(), a.bytes.data()), 1) << text;
  }
  return a;
}

std::vector<AdapterAddress> adapters(const std::vector<std::string>& texts) {
  std::vector<AdapterAddress> out;
  for (const std::string& t : texts) out.push_back(adapter(t));
  return out;
}

TEST(LocalAddresses, OnlyTheIpv4AddressesACounterCanReachInNumericOrderOnce) {
  struct Case {
    std::vector<std::string> list;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {{"127.0.0.1", "169.254.3.4", "192.168.1.20", "10.0.0.5", "192.168.1.20"}, {"10.0.0.5", "192.168.1.20"}},
      // Numbers, not text, decide the order; 169.x outside 169.254 and 127-adjacent blocks stay.
      {{"192.168.1.100", "192.168.1.9", "9.1.1.1", "169.253.0.1", "128.0.0.1", "0.0.0.0", "127.255.0.3"},
       {"9.1.1.1", "128.0.0.1", "169.253.0.1", "192.168.1.9", "192.168.1.100"}},
      {{"fe80::1", "::1", "2001:db8::5", "::ffff:192.168.1.7"}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    const auto list = adapters(c.list);
    EXPECT_EQ(usable_ipv4_addresses(list), c.shown) << ::testing::PrintToString(c.list);
  }
}

// Each address listed is one of this machine's own: a socket binds to it.
bool binds(const std::string& address) {
  sockaddr_in at{};
  at.sin_family = AF_INET;
  if (::inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) return false;
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0;
  ::close(fd);
  return bound;
}

TEST(LocalAddresses, TheMachinesOwnListHoldsOnlyItsOwnUsableAddresses) {
  auto read = read_adapter_addresses();
  ASSERT_TRUE(read.ok()) << read.error();
  // Every machine has loopback, which the system list carries and the shown list leaves out.
  EXPECT_TRUE(std::any_of(read.value().begin(), read.value().end(), [](const AdapterAddress& a) {
    return a.family == AdapterAddress::Family::V4 && a.bytes[0] == 127;
  }));
  const std::vector<std::string> shown = local_addresses();
  EXPECT_EQ(shown, usable_ipv4_addresses(read.value()));
  for (const std::string& address : shown) {
    EXPECT_NE(address.rfind("127.", 0), 0u) << address;
    EXPECT_NE(address.rfind("169.254.", 0), 0u) << address;
    EXPECT_TRUE(binds(address)) << address;
  }
}

}  // namespace
}  // namespace qiv
